// Carries the precompiled header that the project's libraries reuse.
