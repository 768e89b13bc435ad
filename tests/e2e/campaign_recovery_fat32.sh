# Fault campaign: the "recovery" sweep on fat32 (tests/campaign/sweep.sh). KOVALIN_CAMPAIGN=full tries every point.
exec bash "$KOVALIN_SOURCE_DIR/tests/campaign/sweep.sh" fat32 recovery
