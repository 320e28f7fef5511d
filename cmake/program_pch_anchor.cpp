// Owns the programs' precompiled header (KV_STD_PCH); never run.
int main()
{
    return 0;
}
