#pragma once
// The summary of a server job profile that the preferences dialog shows:
// one line per class of input picture (gray, RGB, CMYK), each ended by "\r".

class PXS_JobProfileOptions;
class UString;

void BuildProcessString(PXS_JobProfileOptions* options, UString& text);
