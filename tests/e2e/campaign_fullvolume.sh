# Fault campaign: full FAT volumes (tests/campaign/fullvolume.sh).
exec bash "$KOVALIN_SOURCE_DIR/tests/campaign/fullvolume.sh"
