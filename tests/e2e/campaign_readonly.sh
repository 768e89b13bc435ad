# Fault campaign: write-protected volumes (tests/campaign/readonly.sh).
exec bash "$KOVALIN_SOURCE_DIR/tests/campaign/readonly.sh"
