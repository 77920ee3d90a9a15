// Keeps the helper library non-empty when a subsystem has no helpers yet.
