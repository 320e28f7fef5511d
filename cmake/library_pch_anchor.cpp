// Owns the libraries' precompiled header (KV_STD_PCH); holds no code.
