#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ScriptVariant;

// Kind byte of a ScriptVariant. KindKeep is only ever an argument: "keep the
// value's own kind".
enum ScriptVariantKind : std::uint8_t {
    KindBool = 0,
    KindFloat32 = 1,
    KindFloat64 = 2,
    KindInt8 = 3,
    KindUInt8 = 4,
    KindInt16 = 5,
    KindUInt16 = 6,
    KindInt32 = 7,
    KindUInt32 = 8,
    KindInt64 = 9,
    KindUInt64 = 10,
    KindPtr = 11,
    KindString = 12,
    KindStringChar = 13,
    KindArray = 14,
    KindMap = 15,
    KindUndefined = 16,
    KindKeep = 255
};

// Payload of a pointer value: an element of a container owned elsewhere,
// (*refs)[index] when refs is set, else (*values)[index].
struct AddressPtr
{
    std::vector<ScriptVariant>* values = nullptr;
    std::vector<ScriptVariant*>* refs = nullptr;
    int index = 0;
};

// The one value type of the script runtime and of live tag values. A plain
// value class: copied by value, owning its text, array items and map members.
// Users build pointers, arrays and maps by setting `kind` and filling
// `value.ptr`, `items`, `members` and `keyOrder` directly.
class ScriptVariant
{
public:
    // Scalar payload. Only the member of the current kind has meaning; the
    // bool is kept as a byte so a leftover of another kind reads as != 0.
    union Payload {
        std::uint8_t b;
        float f;
        double d;
        std::int8_t i8;
        std::uint8_t u8;
        std::int16_t i16;
        std::uint16_t u16;
        std::int32_t i32;
        std::uint32_t u32;
        std::int64_t i64;
        std::uint64_t u64;
        AddressPtr ptr;
        char* ch;
        unsigned char bytes[sizeof(AddressPtr) > 16 ? sizeof(AddressPtr) : 16];
        Payload() : bytes{} {}
    };

    std::uint8_t kind = KindUndefined;
    std::uint8_t flag = 0;
    Payload value;
    std::shared_ptr<std::string> text;
    std::vector<ScriptVariant> items;
    std::map<std::string, ScriptVariant> members;
    std::vector<std::string> keyOrder;

    static constexpr int MaxDepth = 32;

    ScriptVariant() = default;
    explicit ScriptVariant(std::uint8_t kind);
    ScriptVariant(const std::string& text);
    ScriptVariant(int value);
    ScriptVariant(const ScriptVariant& other);
    ScriptVariant& operator=(const ScriptVariant& other);
    ~ScriptVariant();

    static int kindByteSize(unsigned kind);
    static std::string typeName(unsigned kind);
    // The tags of the typed text form, kinds 0 to 15.
    static const std::vector<std::string>& kindTagNames();
    // Returned by the look-ups that miss; never to be changed.
    static const ScriptVariant& sharedUndefined();

    unsigned size() const { return unsigned(items.size()); }
    const ScriptVariant& at(unsigned i) const;
    const ScriptVariant& member(const std::string& key) const;
    bool operator==(const ScriptVariant& other) const;
    bool operator!=(const ScriptVariant& other) const { return !(*this == other); }

    ScriptVariant* resolve(unsigned index, int depth);

    bool toBool(int depth = MaxDepth) const;
    float toFloat(int depth = MaxDepth) const;
    double toDouble(int depth = MaxDepth) const;
    signed char toInt8(int depth = MaxDepth) const;
    unsigned char toUInt8(int depth = MaxDepth) const;
    short toInt16(int depth = MaxDepth) const;
    unsigned short toUInt16(int depth = MaxDepth) const;
    int toInt32(int depth = MaxDepth) const;
    unsigned int toUInt32(int depth = MaxDepth) const;
    std::int64_t toInt64(int depth = MaxDepth) const;
    std::uint64_t toUInt64(int depth = MaxDepth) const;
    std::string toString(int depth) const;
    std::string toStdString() const { return toString(MaxDepth); }

    void storeBool(const bool& v);
    void storeFloat(const float& v);
    void storeDouble(const double& v);
    void storeInt8(const signed char& v);
    void storeUInt8(const unsigned char& v);
    void storeInt16(const short& v);
    void storeUInt16(const unsigned short& v);
    void storeInt32(const int& v);
    void storeUInt32(const unsigned int& v);
    void storeInt64(const std::int64_t& v);
    void storeUInt64(const std::uint64_t& v);

    void setBool(bool v, std::uint8_t kind);
    void setFloat(float v, std::uint8_t kind);
    void setDouble(double v, std::uint8_t kind);
    void setInt8(signed char v, std::uint8_t kind);
    void setUInt8(unsigned char v, std::uint8_t kind);
    void setInt16(short v, std::uint8_t kind);
    void setUInt16(unsigned short v, std::uint8_t kind);
    void setInt32(int v, std::uint8_t kind);
    void setUInt32(unsigned int v, std::uint8_t kind);
    void setInt64(std::int64_t v, std::uint8_t kind);
    void setUInt64(std::uint64_t v, std::uint8_t kind);
    void setText(const std::string& text, std::uint8_t kind);
    bool parseText(const std::string& text);

    std::string toText(bool withType, bool withAddress, int depth) const;
    std::string toDisplayString(bool withType, bool withAddress) const
    {
        return toText(withType, withAddress, MaxDepth);
    }

private:
    template <class T> T readAs(int depth) const;
    template <class T> void storeAs(T v);
    template <class T> void setAs(T v, std::uint8_t kind);
    void applyKindRule(std::uint8_t kind, std::uint8_t natural);
    ScriptVariant& designated() const;
    ScriptVariant& followForWrite();
    const ScriptVariant& followForRead(int depth) const;
};
