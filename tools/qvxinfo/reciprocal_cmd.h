// qvxinfo's reciprocal options: the capture of this processor's
// approximate reciprocal with its proof, another processor's reciprocal for
// every report, and the comparison of two processors.
#ifndef QVX_TOOLS_QVXINFO_RECIPROCAL_CMD_H
#define QVX_TOOLS_QVXINFO_RECIPROCAL_CMD_H

namespace qvxinfo {

// --capture-reciprocal FILE: measures, proves over all 2^32 inputs of each
// form, then writes FILE. The exit status: 0, or 1 with no file written.
int captureReciprocalCommand(const char* file);

// --reciprocal FILE ("exact": the built-in exact one): every report that
// follows divides by the replay with it. 0, or the exit status (1) after
// saying why it cannot be loaded.
int useReciprocalFile(const char* file);

// What the reports replay, where a reciprocal is in use: a text section to
// open each text report with, and the JSON documents' "replay" (null for
// this processor's own division).
class Json;
void printReplayText();
void writeReplayJson(Json& j);

// --compare-reciprocal A B: per path, how many quotients of the [1, 2)
// sweep differ between the two, with a few examples. 0, or 1.
int compareReciprocalsCommand(const char* a, const char* b);

}  // namespace qvxinfo

#endif
