#include "actions/ActionSupport.h"

#include "actions/CV_ActionHooks.h"
#include "foundation/ULocalizable.h"
#include "jobs/LogMessages.h"
#include "foundation/UString.h"
#include "platform/os/TextEncoding.h"

std::string ActionText(int16_t id)
{
    UStringLocalized text(kActionTextList, id);
    return TextOf(text);
}

std::string TextOf(const UString& s)
{
    const char* p = s.GetBuffer();
    return p ? std::string(p) : std::string();
}

std::string SystemPathToUTF8(const char* path)
{
    std::string utf8;
    if (MacRomanToUTF8(path, utf8) != noErr)
        return path;
    return utf8;
}

void LogRecordNotStored(int code, const char* who, int where)
{
    SNIPLOG("[%d, %s, %d]", code, who, where);
    CV_RedrawLog();
}
