# Fault campaign: races between the listing and the moves (tests/campaign/races.sh).
exec bash "$KOVALIN_SOURCE_DIR/tests/campaign/races.sh"
