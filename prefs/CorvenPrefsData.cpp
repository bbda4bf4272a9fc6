#include "prefs/CorvenPrefsData.h"

#include "foundation/UStream.h"
#include "platform/os/Files.h"

#include <new>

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

// A string takes the other's state exactly, a string without a buffer
// included (its own assignment leaves the text then).
void CopyExactly(UString& to, const UString& from)
{
    if (&to == &from)
        return;
    if (from.GetBuffer()) {
        to = from;
        return;
    }
    to.~UString();
    new (&to) UString();
}

struct StreamFailed {};

// Moves the record's fields in order. Writing hands each to the stream.
// Reading takes a field only when it was read whole: the first field cut
// short or damaged ends the read, and it and every later field keep their
// values. The stream is then left at its end, so that it tells a record
// read whole from one that was not.
class FieldMover {
public:
    explicit FieldMover(UStream* stream) : fStream(stream), fReading(!stream->IsWriting()) {}

    bool Reading() const { return fReading; }
    bool Going() const { return fGoing; }

    template <class T>
    void Value(T& field, int (UStream::*xfer)(T&))
    {
        if (!fGoing)
            return;
        if (!fReading) {
            (fStream->*xfer)(field);
            return;
        }
        T read = field;
        if ((fStream->*xfer)(read) != 0) {
            fGoing = false;
            return;
        }
        field = read;
    }

    void String(UString& field) { Counted(field, CopyExactly); }
    void Spec(UFileSpec& field)
    {
        Counted(field, [](UFileSpec& to, const UFileSpec& from) { to = from; });
    }

    // Ends the read at the end of the data.
    void End()
    {
        fGoing = false;
        fStream->SetPos(0, 2);
        unsigned char probe = 0;
        int32_t one = 1;
        fStream->Read(&probe, one);
    }

private:
    static constexpr long kLengthBytes = 4;

    // A field stored as a length and that many bytes (a string or a file
    // reference), read through a new one of its type and then taken.
    template <class T, class Take>
    void Counted(T& field, Take take)
    {
        if (!fGoing)
            return;
        if (!fReading) {
            field.ReadWrite(fStream);
            return;
        }
        uint32_t n = 0;
        const long at = Length(n);
        if (at < 0)
            return;
        T read;
        // Anything but the whole stored length read is a damaged field.
        if (n > 0 && (read.ReadWrite(fStream) != 0 || fStream->GetPos() != at + kLengthBytes + long(n))) {
            End();
            return;
        }
        take(field, read);
    }

    // Reads a stored length: where it stands, or -1 when the read ends here.
    // A length 0 (a field stored without content) leaves the cursor after
    // it, any other puts it back before it; one beyond the data ends the read.
    long Length(uint32_t& n)
    {
        const long at = fStream->GetPos();
        if (at < 0 || fStream->XferUnsignedLong(n) != 0) {
            fGoing = false;
            return -1;
        }
        if (n == 0)
            return at;  // nothing follows the length
        if (long(n) > BytesLeft(fStream)) {
            End();
            return -1;
        }
        if (fStream->SetPos(static_cast<unsigned long>(at), 0) != 0)
            throw StreamFailed();
        return at;
    }

    UStream* fStream;
    bool fReading;
    bool fGoing = true;
};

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
    CopyExactly(DefaultProfileName, other.DefaultProfileName);
    overWriteOut = other.overWriteOut;
    ReservedFlag2 = other.ReservedFlag2;
    UpdateBoxesAutomatically = other.UpdateBoxesAutomatically;
    UpdateTimeOut = other.UpdateTimeOut;
    AcceptOPI = other.AcceptOPI;
    CopyExactly(LowResXtension, other.LowResXtension);
    OPI_LowResFolder = other.OPI_LowResFolder;
    for (int i = 0; i < kNumClasses; ++i) {
        lastProcessOptions[i] = other.lastProcessOptions[i];
        CopyExactly(lastPrefix[i], other.lastPrefix[i]);
        CopyExactly(lastProfile[i], other.lastProfile[i]);
    }
    ReservedFlag3 = other.ReservedFlag3;
    AutoAddImages = other.AutoAddImages;
    ReservedFlag4 = other.ReservedFlag4;
    CopyExactly(ReservedString, other.ReservedString);
    ResamplingControl = other.ResamplingControl;
    DisplayPrefsInImageOptions = other.DisplayPrefsInImageOptions;
    PaletteTop = other.PaletteTop;
    PaletteLeft = other.PaletteLeft;
    PaletteBottom = other.PaletteBottom;
    PaletteRight = other.PaletteRight;
    PaletteVisible = other.PaletteVisible;
    LogVisible = other.LogVisible;
    ReservedBlockFlag = other.ReservedBlockFlag;
    CopyExactly(ReservedBlockString1, other.ReservedBlockString1);
    CopyExactly(ReservedBlockString2, other.ReservedBlockString2);
    CopyExactly(ReservedBlockString3, other.ReservedBlockString3);
    ReservedBlockShort = other.ReservedBlockShort;
    ProfileNames.clear();
    for (const UString& name : other.ProfileNames)
        ProfileNames.emplace_back(name);
    return *this;
}

int CorvenPrefsData::ReadWrite(UStream* stream)
{
    try {
        FieldMover move(stream);
        int16_t version = kPrefsVersion;
        move.Value(version, &UStream::XferShort);
        if (move.Reading() && (!move.Going() || version <= 0))
            return -7;  // no record of ours
        move.Value(ReservedFlag1, &UStream::XferBool);
        move.Value(OutputResolution, &UStream::XferDouble);
        move.Value(ResampMin, &UStream::XferDouble);
        move.Value(ResampMax, &UStream::XferDouble);
        if (move.Reading() && !move.Going())
            return -7;  // too short to be one of our records
        move.Spec(*ServerAddress.GetFileSpec());
        move.Spec(imTraitDestRep);
        move.Value(ReplaceSrcImg, &UStream::XferBool);
        move.Value(DeleteSrcImg, &UStream::XferBool);
        move.String(DefaultProfileName);
        move.Value(overWriteOut, &UStream::XferBool);
        move.Value(ReservedFlag2, &UStream::XferBool);
        move.Value(UpdateBoxesAutomatically, &UStream::XferBool);
        move.Value(UpdateTimeOut, &UStream::XferShort);
        move.Value(AcceptOPI, &UStream::XferBool);
        move.String(LowResXtension);
        move.Spec(OPI_LowResFolder);
        for (int i = 0; i < kNumClasses; ++i) {
            move.Value(lastProcessOptions[i], &UStream::XferShort);
            move.String(lastPrefix[i]);
            move.String(lastProfile[i]);
        }
        move.Value(ReservedFlag3, &UStream::XferBool);
        move.Value(AutoAddImages, &UStream::XferBool);
        move.Value(ReservedFlag4, &UStream::XferBool);
        move.String(ReservedString);
        move.Value(ResamplingControl, &UStream::XferBool);
        move.Value(DisplayPrefsInImageOptions, &UStream::XferBool);

        if (version > kVersionPaletteBlock) {
            move.Value(PaletteTop, &UStream::XferLong);
            move.Value(PaletteLeft, &UStream::XferLong);
            move.Value(PaletteBottom, &UStream::XferLong);
            move.Value(PaletteRight, &UStream::XferLong);
            move.Value(PaletteVisible, &UStream::XferBool);
            move.Value(LogVisible, &UStream::XferBool);
        }
        if (version > kVersionReservedBlock) {
            move.Value(ReservedBlockFlag, &UStream::XferBool);
            move.String(ReservedBlockString1);
            move.String(ReservedBlockString2);
            move.String(ReservedBlockString3);
            move.Value(ReservedBlockShort, &UStream::XferShort);
        }
        if (version < kVersionProfileNames || !move.Going())
            return 0;

        if (!move.Reading()) {
            uint32_t count = static_cast<uint32_t>(ProfileNames.size());
            stream->XferUnsignedLong(count);
            for (UString& name : ProfileNames)
                name.ReadWrite(stream);
            return 0;
        }
        uint32_t count = 0;
        move.Value(count, &UStream::XferUnsignedLong);
        if (!move.Going())
            return 0;
        // The names read whole, however many the count claims.
        std::vector<UString> names;
        if (count > kMaxProfileNames)
            count = kMaxProfileNames;
        for (uint32_t i = 0; i < count && move.Going(); ++i) {
            if (BytesLeft(stream) < kMinBytesPerName) {
                move.End();
                break;
            }
            UString name;
            move.String(name);
            if (move.Going())
                names.push_back(std::move(name));
        }
        ProfileNames.swap(names);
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
