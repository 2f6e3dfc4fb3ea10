/* A Windows program that returns at once: what starting any program costs under Wine. */
int main(void)
{
    return 0;
}
