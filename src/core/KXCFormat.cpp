#include "core/KXCFormat.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <zlib.h>

#include "core/CreatorRegistry.h"
#include "core/FileStream.h"
#include "core/GzStream.h"
#include "core/Message.h"
#include "core/Stream.h"

namespace Core {

namespace {

// Entry i (from 0) of n. Memory running out while it is read is told as that
// entry being too large for it.
Ref<Resource> readEntry(std::istream& is, uint32_t i, uint32_t n) {
    try {
        return readObject<Resource>(is);
    } catch (const OutOfMemory&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw OutOfMemory("Container entry " + std::to_string(i + 1) + " of " + std::to_string(n) +
                          " is too large for memory");
    }
}

} // namespace

KXCFormat::~KXCFormat() {
    setProgressCallbacks(nullptr, nullptr);
    entries_.clear();
}

void KXCFormat::setProgressCallbacks(ProgressCallback* read, ProgressCallback* write) {
    // Delete each old callback once, and only when it is not being handed back.
    ProgressCallback* oldRead = readCallback_;
    ProgressCallback* oldWrite = writeCallback_;
    readCallback_ = read;
    writeCallback_ = write;
    if (oldRead && oldRead != read && oldRead != write) delete oldRead;
    if (oldWrite && oldWrite != oldRead && oldWrite != read && oldWrite != write) delete oldWrite;
}

void KXCFormat::open(const std::string& fileName) {
    if (fileName.find(".kxz") != std::string::npos) {
        gzifstream in(fileName.c_str(), std::ios::in | std::ios::binary);
        if (in.fail()) throw std::runtime_error("Unable to open KXZ file");
        // A damaged gzip stream makes every later message a consequence of
        // the damage: zlib's own account of it is what the user is told.
        std::exception_ptr failure;
        try {
            read(in);
            // One more byte makes zlib reach the stream's end and test its
            // check value when the container ended on a buffer boundary.
            in.peek();
        } catch (...) {
            failure = std::current_exception();
        }
        std::string damage;
        if (in.rdbuf()->error(damage) != Z_OK) throw std::runtime_error("Damaged KXZ file: " + damage);
        if (failure) std::rethrow_exception(failure);
    } else {
        // Sized once from the file: data blocks are bounded by what it holds
        // without seeking per block.
        FileInStream in(fileName.c_str());
        if (in.fail()) throw std::runtime_error("Unable to open KXC file");
        read(in);
    }
    fileName_ = fileName;
}

void KXCFormat::read(std::istream& is) {
    entries_.clear();
    header_ = KXCHeader();
    is.read(header_.magic, 4);
    readU8(is, header_.version);
    readU8(is, header_.properties);
    const bool complete = readU32(is, header_.count);
    if (std::memcmp(header_.magic, "KXFS", 4) != 0) throw std::runtime_error("Unknown file type");
    if (header_.version != 0x10) throw std::runtime_error("Unsupported file version");
    if (header_.properties != 0) throw std::runtime_error("Unsupported file properties");
    // A header cut short would otherwise pass as an empty container.
    if (!complete) throw std::runtime_error("Truncated container header");
    const uint32_t n = header_.count;
    for (uint32_t i = 0; i < n; ++i) {
        // A resource just read is a new object: it cannot already be an entry,
        // so it is appended without add()'s identity scan (linear, not quadratic).
        Ref<Resource> r = readEntry(is, i, n);
        // An entry that ran past the end of the stream is not a whole entry.
        if (is.fail()) {
            const std::string& name = r->getName();
            throw std::runtime_error("Truncated container: entry " + std::to_string(i + 1) + " of " +
                                     std::to_string(n) + " (" + (name.empty() ? std::string("?") : quoted(name)) + ")");
        }
        entries_.push_back(Entry{r->getName(), r});
        if (readCallback_) readCallback_->update(static_cast<float>(i) / static_cast<float>(n));
    }
}

void KXCFormat::write(std::ostream& os) {
    header_ = KXCHeader();
    std::memcpy(header_.magic, "KXFS", 4);
    header_.version = 0x10;
    header_.properties = 0;
    header_.count = static_cast<uint32_t>(entries_.size());
    os.write(header_.magic, 4);
    writeU8(os, header_.version);
    writeU8(os, header_.properties);
    writeU32(os, header_.count);
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.resource->precedes(*b.resource); });
    const uint32_t n = header_.count;
    for (uint32_t i = 0; i < n; ++i) {
        writeObject<Resource>(os, entries_[i].resource);
        if (writeCallback_) writeCallback_->update(static_cast<float>(i) / static_cast<float>(n));
    }
}

void KXCFormat::add(const Ref<Resource>& r) {
    if (contains(r)) return;
    entries_.push_back(Entry{r->getName(), r});
}

bool KXCFormat::contains(const Ref<Resource>& r) const {
    if (!r) return true;
    for (const Entry& e : entries_)
        if (e.resource == r) return true;
    return false;
}

Ref<Resource> KXCFormat::find(const std::string& name) const {
    for (const Entry& e : entries_)
        if (e.name == name) return e.resource;
    return Ref<Resource>();
}

} // namespace Core
