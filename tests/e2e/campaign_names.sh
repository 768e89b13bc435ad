# Fault campaign: hostile names (tests/campaign/names.sh).
exec bash "$KOVALIN_SOURCE_DIR/tests/campaign/names.sh"
