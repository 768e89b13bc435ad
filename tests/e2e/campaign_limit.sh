# Fault campaign: more than 1000 files (tests/campaign/limit.sh).
exec bash "$KOVALIN_SOURCE_DIR/tests/campaign/limit.sh"
