/*
 * Hands out the version string fixed when this was compiled.
 */
#include <qvx/version.h>

extern "C" QVX_API const char* qvxGetVersion(void) { return QVX_VERSION_STRING; }
