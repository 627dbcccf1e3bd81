"""Reference hosted service for Tindlemarsh Desktop development and tests."""
