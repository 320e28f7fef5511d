// Owns the libraries' precompiled header (KV_LIBRARY_PCH); holds no code.
