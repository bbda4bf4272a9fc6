#include "prefs/CorvenPrefsData.h"

#include "foundation/UStream.h"
#include "platform/os/Files.h"

namespace {

constexpr int16_t kPrefsVersion = 272;
constexpr int16_t kVersionPaletteBlock = 263;   // later versions carry the palette
constexpr int16_t kVersionReservedBlock = 264;  // later versions carry the reserved block
constexpr int16_t kVersionProfileNames = 272;   // from this version on: the profile names

// A damaged count must not drive an unbounded loop: every name takes at least
// its four length bytes, and no real list comes near this many names.
constexpr uint32_t kMaxProfileNames = 1024;
constexpr long kMinBytesPerName = 4;

long BytesLeft(UStream* stream)
{
    auto* in = dynamic_cast<UStreamRead*>(stream);
    if (!in)
        return 0;
    const long length = in->GetLength();
    const long pos = in->GetPos();
    return pos >= 0 && pos < length ? length - pos : 0;
}

}  // namespace

const char CorvenPrefsData::kPrefsFileName[] = "tolvarisCorvenXPress";
UFileSpec CorvenPrefsData::m_PrefsFolder;
bool CorvenPrefsData::SPrefsFolderInitialized = false;

CorvenPrefsData::CorvenPrefsData()
{
    if (!SPrefsFolderInitialized) {
        FSRef folder{};
        if (FindUserFolder(kPreferencesFolderType, false, &folder) == noErr)
            m_PrefsFolder = folder;
        else
            m_PrefsFolder = UFileSpec();
        SPrefsFolderInitialized = true;
    }
}

CorvenPrefsData::CorvenPrefsData(const CorvenPrefsData& other) : CorvenPrefsData()
{
    *this = other;
}

CorvenPrefsData::~CorvenPrefsData() = default;

CorvenPrefsData& CorvenPrefsData::operator=(const CorvenPrefsData& other)
{
    if (this == &other)
        return *this;
    ReservedFlag1 = other.ReservedFlag1;
    OutputResolution = other.OutputResolution;
    ResampMin = other.ResampMin;
    ResampMax = other.ResampMax;
    ServerAddress = other.ServerAddress;
    imTraitDestRep = other.imTraitDestRep;
    ReplaceSrcImg = other.ReplaceSrcImg;
    DeleteSrcImg = other.DeleteSrcImg;
    DefaultProfileName = other.DefaultProfileName;
    overWriteOut = other.overWriteOut;
    ReservedFlag2 = other.ReservedFlag2;
    UpdateBoxesAutomatically = other.UpdateBoxesAutomatically;
    UpdateTimeOut = other.UpdateTimeOut;
    AcceptOPI = other.AcceptOPI;
    LowResXtension = other.LowResXtension;
    OPI_LowResFolder = other.OPI_LowResFolder;
    for (int i = 0; i < kNumClasses; ++i) {
        lastProcessOptions[i] = other.lastProcessOptions[i];
        lastPrefix[i] = other.lastPrefix[i];
        lastProfile[i] = other.lastProfile[i];
    }
    ReservedFlag3 = other.ReservedFlag3;
    AutoAddImages = other.AutoAddImages;
    ReservedFlag4 = other.ReservedFlag4;
    ReservedString = other.ReservedString;
    ResamplingControl = other.ResamplingControl;
    DisplayPrefsInImageOptions = other.DisplayPrefsInImageOptions;
    PaletteTop = other.PaletteTop;
    PaletteLeft = other.PaletteLeft;
    PaletteBottom = other.PaletteBottom;
    PaletteRight = other.PaletteRight;
    PaletteVisible = other.PaletteVisible;
    LogVisible = other.LogVisible;
    ReservedBlockFlag = other.ReservedBlockFlag;
    ReservedBlockString1 = other.ReservedBlockString1;
    ReservedBlockString2 = other.ReservedBlockString2;
    ReservedBlockString3 = other.ReservedBlockString3;
    ReservedBlockShort = other.ReservedBlockShort;
    ProfileNames.clear();
    for (const UString& name : other.ProfileNames)
        ProfileNames.emplace_back(name);
    return *this;
}

int CorvenPrefsData::ReadWrite(UStream* stream)
{
    try {
        int16_t version = kPrefsVersion;
        stream->XferShort(version);
        if (!stream->IsWriting() && version <= 0)
            return -7;  // no record of ours
        stream->XferBool(ReservedFlag1);
        stream->XferDouble(OutputResolution);
        stream->XferDouble(ResampMin);
        stream->XferDouble(ResampMax);
        ServerAddress.ReadWrite(stream);
        imTraitDestRep.ReadWrite(stream);
        stream->XferBool(ReplaceSrcImg);
        stream->XferBool(DeleteSrcImg);
        DefaultProfileName.ReadWrite(stream);
        stream->XferBool(overWriteOut);
        stream->XferBool(ReservedFlag2);
        stream->XferBool(UpdateBoxesAutomatically);
        stream->XferShort(UpdateTimeOut);
        stream->XferBool(AcceptOPI);
        LowResXtension.ReadWrite(stream);
        OPI_LowResFolder.ReadWrite(stream);
        for (int i = 0; i < kNumClasses; ++i) {
            stream->XferShort(lastProcessOptions[i]);
            lastPrefix[i].ReadWrite(stream);
            lastProfile[i].ReadWrite(stream);
        }
        stream->XferBool(ReservedFlag3);
        stream->XferBool(AutoAddImages);
        stream->XferBool(ReservedFlag4);
        ReservedString.ReadWrite(stream);
        stream->XferBool(ResamplingControl);
        stream->XferBool(DisplayPrefsInImageOptions);

        if (version > kVersionPaletteBlock) {
            stream->XferLong(PaletteTop);
            stream->XferLong(PaletteLeft);
            stream->XferLong(PaletteBottom);
            stream->XferLong(PaletteRight);
            stream->XferBool(PaletteVisible);
            stream->XferBool(LogVisible);
        }
        if (version > kVersionReservedBlock) {
            stream->XferBool(ReservedBlockFlag);
            ReservedBlockString1.ReadWrite(stream);
            ReservedBlockString2.ReadWrite(stream);
            ReservedBlockString3.ReadWrite(stream);
            stream->XferShort(ReservedBlockShort);
        }
        if (version < kVersionProfileNames)
            return 0;

        if (stream->IsWriting()) {
            uint32_t count = static_cast<uint32_t>(ProfileNames.size());
            stream->XferUnsignedLong(count);
            for (UString& name : ProfileNames)
                name.ReadWrite(stream);
        } else {
            uint32_t count = 0;
            stream->XferUnsignedLong(count);
            ProfileNames.clear();
            if (count > kMaxProfileNames)
                count = kMaxProfileNames;
            for (uint32_t i = 0; i < count; ++i) {
                if (BytesLeft(stream) < kMinBytesPerName) {
                    // Meet the end as the next name would, so that the
                    // stream tells a short file from a complete one.
                    uint32_t probe = 0;
                    stream->XferUnsignedLong(probe);
                    break;
                }
                UString name;
                name.ReadWrite(stream);
                ProfileNames.push_back(std::move(name));
            }
        }
        return 0;
    } catch (...) {
        return -7;
    }
}

void CorvenPrefsData::AddProfileName(UString& name)
{
    ProfileNames.emplace_back(name);
}

UFileSpec& CorvenPrefsData::GetPrefsFolder()
{
    return m_PrefsFolder;
}

void CorvenPrefsData::ForgetPrefsFolder()
{
    m_PrefsFolder = UFileSpec();
    SPrefsFolderInitialized = false;
}

short CorvenPrefsData::GetlastProcessOptions(int i) const
{
    return (i >= 0 && i < kNumClasses) ? lastProcessOptions[i] : 0;
}

void CorvenPrefsData::SetlastProcessOptions(short value, int i)
{
    if (i >= 0 && i < kNumClasses)
        lastProcessOptions[i] = value;
}

UString& CorvenPrefsData::GetlastPrefix(int i)
{
    return (i >= 0 && i < kNumClasses) ? lastPrefix[i] : lastPrefix[0];
}

void CorvenPrefsData::SetlastPrefix(UString& s, int i)
{
    if (i >= 0 && i < kNumClasses)
        lastPrefix[i] = s;
}

UString& CorvenPrefsData::GetlastProfile(int i)
{
    return (i >= 0 && i < kNumClasses) ? lastProfile[i] : lastProfile[0];
}

void CorvenPrefsData::SetlastProfile(UString& s, int i)
{
    if (i >= 0 && i < kNumClasses)
        lastProfile[i] = s;
}
