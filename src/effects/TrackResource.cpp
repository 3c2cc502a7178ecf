/*
 * Serialises the effect track behind a header of four magic bytes, a version byte and a flags
 * byte. copyTrack deep-copies the track by writing it into a stream and reading it back,
 * optionally through a child filter.
 */
#include "effects/TrackResource.h"

#include <cstring>
#include <istream>
#include <ostream>
#include <stdexcept>

#include "core/CreatorRegistry.h"
#include "core/Stream.h"

namespace EFX {

TrackResource::TrackResource() : Core::Resource(100000) {
    setName("track.efx");
    std::memcpy(magic_, "EFX ", 4);
}

void TrackResource::read(std::istream& is) {
    Core::Resource::read(is);
    // The name is forced back after the base read. The header bytes reach the members before they
    // are checked, and a failed check throws before track_ changes.
    setName("track.efx");
    char magic[4] = {0, 0, 0, 0};
    uint8_t version = 0, flags = 0;
    is.read(magic, 4);
    Core::readU8(is, version);
    Core::readU8(is, flags);
    std::memcpy(magic_, magic, 4);
    version_ = version;
    flags_ = flags;
    if (std::memcmp(magic, "EFX ", 4) != 0) throw std::runtime_error("unable to read effect resource");
    if (version != 16) throw std::runtime_error("unsupported effect resource version");
    if (flags != 0) throw std::runtime_error("unsupporte effect resource flags");
    Core::Ref<Track> track = Core::readObject<Track>(is);
    track_ = track;
    track_->initTree();
}

namespace {

// The filter on a stream while it lives.
class Filtered {
public:
    // Installs the filter for the object's lifetime, so it is removed when the scope ends, even if
    // writing throws, and the read-back below runs unfiltered.
    Filtered(std::ios_base& stream, const Core::Node::ChildFilter* keep) : stream_(stream) {
        Core::Node::setChildFilter(stream_, keep);
    }
    ~Filtered() { Core::Node::setChildFilter(stream_, nullptr); }
    Filtered(const Filtered&) = delete;
    Filtered& operator=(const Filtered&) = delete;

private:
    std::ios_base& stream_;
};

} // namespace

Core::Ref<Track> TrackResource::copyTrack(std::iostream& bytes, const Core::Node::ChildFilter* keep) const {
    if (!track_) return Core::Ref<Track>();
    {
        const Filtered filtered(bytes, keep);
        Core::writeObject<Track>(bytes, track_);
    }
    Core::Ref<Track> copy = Core::readObject<Track>(bytes);
    copy->initTree();
    return copy;
}

void TrackResource::write(std::ostream& os) {
    setName("track.efx");
    Core::Resource::write(os);
    // Header fields are reset before writing, so header bytes kept from a rejected read are never
    // written out.
    std::memcpy(magic_, "EFX ", 4);
    version_ = 16;
    flags_ = 0;
    os.write(magic_, 4);
    Core::writeU8(os, version_);
    Core::writeU8(os, flags_);
    Core::writeObject<Track>(os, track_);
}

} // namespace EFX
