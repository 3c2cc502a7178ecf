#pragma once
// "track.efx": the resource that holds the effect track.

#include "core/Resource.h"
#include "effects/EffectNode.h"

namespace EFX {

class TrackResource : public Core::Resource {
public:
    TrackResource();

    const Core::Ref<Track>& getTrack() const { return track_; }
    void setTrack(const Core::Ref<Track>& t) { track_ = t; }

    // Reads the resource part, then "EFX ", version 16, flags 0 and the track,
    // and runs the initialisation pass over the new track.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;
    // A track of its own read back from the held track's stream form,
    // written into and read from `bytes` (empty, which the caller may bound:
    // what its writes throw ends the copy), and initialised as reading the
    // resource initialises it; empty without a track. With `keep`, only the
    // nodes it keeps: of every node's children, those it keeps, and their
    // subtrees as far as it keeps them. Throws what writing and reading throw.
    Core::Ref<Track> copyTrack(std::iostream& bytes, const Core::Node::ChildFilter* keep = nullptr) const;

private:
    char magic_[4];
    uint8_t version_ = 0;
    uint8_t flags_ = 0;
    Core::Ref<Track> track_;
};

} // namespace EFX
