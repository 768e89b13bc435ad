// Placeholder until the list-file reader lands.
