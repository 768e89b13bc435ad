# Fault campaign: the "recovery" sweep on btrfs (tests/campaign/sweep.sh). KOVALIN_CAMPAIGN=full tries every point.
exec bash "$KOVALIN_SOURCE_DIR/tests/campaign/sweep.sh" btrfs recovery
