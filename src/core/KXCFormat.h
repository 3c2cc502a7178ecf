#pragma once
// The resource container: "KXFS", a version byte 0x10, a properties byte 0, a
// 32-bit entry count, then that many class-named resources. Read from a plain
// file, or through gzip when the name contains ".kxz".

#include <cstdint>
#include <string>
#include <vector>

#include "core/Resource.h"

namespace Core {

class ProgressCallback {
public:
    // fraction: share of the entries done so far, in [0, 1).
    virtual void update(float fraction) = 0;
    virtual ~ProgressCallback() = default;
};

struct KXCHeader {
    char magic[4] = {0, 0, 0, 0};
    uint8_t version = 0;
    uint8_t properties = 0;
    uint32_t count = 0;
};

class KXCFormat : public virtual Streamable {
public:
    struct Entry {
        std::string name;
        Ref<Resource> resource;
    };

    KXCFormat() = default;
    ~KXCFormat() override;
    KXCFormat(const KXCFormat&) = delete;
    KXCFormat& operator=(const KXCFormat&) = delete;

    // Reads the whole container file; throws "Unable to open KXZ file" /
    // "Unable to open KXC file" when it cannot be opened.
    void open(const std::string& fileName);
    void read(std::istream& is) override;
    // Sorts the entries by load-order key (stable) and writes them.
    void write(std::ostream& os) override;

    void add(const Ref<Resource>& r);
    bool contains(const Ref<Resource>& r) const;
    Ref<Resource> find(const std::string& name) const;
    const std::vector<Entry>& getEntries() const { return entries_; }
    const KXCHeader& getHeader() const { return header_; }
    const std::string& getFileName() const { return fileName_; }

    // Takes ownership of both (either may be null); deletes the ones held before.
    void setProgressCallbacks(ProgressCallback* read, ProgressCallback* write);

private:
    std::string fileName_ = "default.kxc";
    KXCHeader header_;
    std::vector<Entry> entries_;
    ProgressCallback* readCallback_ = nullptr;
    ProgressCallback* writeCallback_ = nullptr;
};

class ResourceReader : public Countable {
public:
    virtual void open(const std::string& fileName) = 0;
    virtual void close() = 0;
    virtual Ref<Resource> find(const std::string& name) = 0;
};

class ResourceReaderKXC : public ResourceReader {
public:
    explicit ResourceReaderKXC(const Ref<KXCFormat>& kxc) : kxc_(kxc) {}
    void open(const std::string& fileName) override { kxc_->open(fileName); }
    void close() override {}
    Ref<Resource> find(const std::string& name) override { return kxc_->find(name); }
    const Ref<KXCFormat>& getFormat() const { return kxc_; }

private:
    Ref<KXCFormat> kxc_;
};

} // namespace Core
