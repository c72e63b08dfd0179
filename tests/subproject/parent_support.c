/* The parent's own library, named as qvx's test support once was. */
int parentCheck(void) { return 0; }
