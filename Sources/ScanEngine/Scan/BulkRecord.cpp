/*
 * Parses one variable-length record of a bulk directory listing into a BulkRecord. The record
 * starts with a 32-bit length and a returned-attribute set. The attributes that follow are read
 * through a bounds-checked cursor in a fixed order, each only when its bit is set. Any bit outside
 * the known masks refuses the record, because its size, and so the position of every later
 * attribute, is unknown.
 */
#include "ScanEngine/Scan/BulkRecord.hpp"

#include <cstring>

namespace zelvane {

namespace {

constexpr uint32_t kCommonKnown = ATTR_CMN_NAME | ATTR_CMN_DEVID | ATTR_CMN_OBJTYPE | ATTR_CMN_CRTIME |
                                  ATTR_CMN_MODTIME | ATTR_CMN_ACCTIME | ATTR_CMN_FLAGS | ATTR_CMN_FILEID |
                                  ATTR_CMN_RETURNED_ATTRS;
constexpr uint32_t kFileKnown = ATTR_FILE_LINKCOUNT | ATTR_FILE_TOTALSIZE | ATTR_FILE_ALLOCSIZE;
constexpr uint32_t kForkKnown = ATTR_CMNEXT_CLONEID;

// A cursor over one record that refuses to read past its end.
struct Cursor {
    const std::byte* base;
    // end is the record's length, not the buffer size, so no read runs into the next record.
    size_t end;
    size_t at;
    // ok turns false at the first short read and stays false; later takes return zero values, and
    // the caller checks ok once at the end.
    bool ok = true;
    template <typename T>
    T take() {
        T v{};
        // end - at cannot wrap, since at starts inside the header and never passes end.
        if (!ok || end - at < sizeof(T)) {
            ok = false;
            return v;
        }
        std::memcpy(&v, base + at, sizeof(T));
        at += sizeof(T);
        return v;
    }
};

}  // namespace

size_t readBulkRecord(std::basic_string_view<std::byte> bytes, BulkRecord& out) {
    out = BulkRecord{};
    if (bytes.size() < kBulkRecordHeaderSize) return 0;
    uint32_t length;
    std::memcpy(&length, bytes.data(), sizeof length);
    // The length must cover the header and fit in the room left: a length of 300 with 200 bytes
    // left is refused.
    if (length < kBulkRecordHeaderSize || length > bytes.size()) return 0;
    Cursor c{bytes.data(), length, sizeof(uint32_t)};
    auto ret = c.take<attribute_set_t>();
    if ((ret.commonattr & ~kCommonKnown) || ret.volattr || ret.dirattr || (ret.fileattr & ~kFileKnown) ||
        (ret.forkattr & ~kForkKnown))
        return 0;

    if (ret.commonattr & ATTR_CMN_NAME) {
        size_t refAt = c.at;
        // attr_dataoffset is relative to the reference itself: a reference at 24 with offset 60
        // puts the name at 84, and 84 + attr_length must not pass length.
        auto ref = c.take<attrreference_t>();
        if (!c.ok || ref.attr_dataoffset < 0 || ref.attr_length == 0) return 0;
        size_t nameAt = refAt + size_t(ref.attr_dataoffset);
        // nameAt < refAt catches an addition that wrapped around.
        if (nameAt < refAt || nameAt > length || length - nameAt < ref.attr_length) return 0;
        const char* p = reinterpret_cast<const char*>(bytes.data() + nameAt);
        // The length counts the terminating NUL; a name stops at its first NUL, and a name
        // without one is refused, so that callers can hand `name.data()` to the system as is.
        size_t n = strnlen(p, ref.attr_length);
        if (n == ref.attr_length) return 0;
        out.name = std::string_view(p, n);
        out.hasName = true;
    }
    if (ret.commonattr & ATTR_CMN_DEVID) {
        // The reads below must keep the order in which the attributes lie in the record; any other
        // order would misread every later one.
        out.devID = c.take<uint64_t>();
        out.hasDevID = true;
    }
    if (ret.commonattr & ATTR_CMN_OBJTYPE) {
        out.objType = c.take<uint32_t>();
        out.hasObjType = true;
    }
    if (ret.commonattr & ATTR_CMN_CRTIME) {
        out.crtime = c.take<timespec64>();
        out.hasCrtime = true;
    }
    if (ret.commonattr & ATTR_CMN_MODTIME) {
        out.modtime = c.take<timespec64>();
        out.hasModtime = true;
    }
    if (ret.commonattr & ATTR_CMN_ACCTIME) {
        out.acctime = c.take<timespec64>();
        out.hasAcctime = true;
    }
    // Flags, file ID and link count have no has-flag; 0 stands for absent.
    if (ret.commonattr & ATTR_CMN_FLAGS) out.flags = c.take<uint32_t>();
    if (ret.commonattr & ATTR_CMN_FILEID) out.fileID = c.take<uint64_t>();
    if (ret.fileattr & ATTR_FILE_LINKCOUNT) out.linkCount = c.take<uint32_t>();
    if (ret.fileattr & ATTR_FILE_TOTALSIZE) {
        out.totalSize = c.take<int64_t>();
        out.hasTotalSize = true;
    }
    if (ret.fileattr & ATTR_FILE_ALLOCSIZE) {
        out.allocSize = c.take<int64_t>();
        out.hasAllocSize = true;
    }
    if (ret.forkattr & ATTR_CMNEXT_CLONEID) {
        out.cloneID = c.take<uint64_t>();
        out.hasCloneID = true;
    }
    // A short read anywhere refuses the whole record, though out keeps the fields it read before.
    if (!c.ok) return 0;
    // Returning length, not c.at, also skips the name bytes and any padding after the fixed
    // attributes.
    return length;
}

}  // namespace zelvane

