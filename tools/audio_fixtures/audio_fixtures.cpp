/*
 * Builds the samples of a sine tone and encodes them in memory, as Ogg Vorbis or as MP3, returning
 * the encoded bytes. An empty result means the encoder could not be set up. Both encoders take the
 * one-channel samples from samples() and give every channel the same value. The Ogg path puts the
 * header packets on their own pages and then feeds audio 1024 frames at a time until the stream
 * ends. The MP3 path encodes in chunks, flushes, and then writes LAME's tag frame over the start
 * of the output.
 */
#include "audio_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

namespace kxaudio {

namespace {

std::vector<float> samples(const Tone& t) {
    // The frame count is truncated: 1.5 seconds at 44100 Hz gives 66150 frames.
    size_t frames = static_cast<size_t>(t.seconds * t.rate);
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i)
        s[i] = t.amplitude * static_cast<float>(std::sin(2.0 * 3.141592653589793 * t.frequency * static_cast<double>(i) / t.rate));
    return s;
}

// A page's header bytes come before its body, as pages lie in an Ogg file.
void appendPage(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

std::vector<uint8_t> encodeOgg(const Tone& tone) {
    std::vector<uint8_t> out;
    std::vector<float> s = samples(tone);

    vorbis_info vi;
    vorbis_info_init(&vi);
    // Variable bitrate at quality 0.4. On failure only vi needs clearing, because nothing else has
    // been initialised yet.
    if (vorbis_encode_init_vbr(&vi, tone.channels, tone.rate, 0.4f) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);

    ogg_packet header, comments, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    // The three header packets are flushed at once, so the first audio packet starts on a fresh
    // page.
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) appendPage(out, page);

    const size_t chunk = 1024;
    size_t pos = 0;
    bool eos = false;
    while (!eos) {
        size_t n = std::min(chunk, s.size() - pos);
        // Once every sample is written, a write of 0 frames tells the encoder the input has ended,
        // so the remaining blocks come out and the last page is marked end of stream.
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            // Each frame's single sample is copied into every channel.
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < tone.channels; ++c) buf[c][i] = s[pos + i];
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            pos += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    appendPage(out, page);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
        // If no end-of-stream page has come out after input ended, the remaining packets are
        // flushed and the loop stops anyway.
        if (n == 0 && !eos) {
            while (ogg_stream_flush(&os, &page) != 0) appendPage(out, page);
            eos = true;
        }
    }
    // The states are cleared in the reverse order of their setup.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

std::vector<uint8_t> encodeMp3(const Tone& tone) {
    std::vector<uint8_t> out;
    std::vector<float> s = samples(tone);
    lame_global_flags* gf = lame_init();
    if (!gf) return out;
    lame_set_in_samplerate(gf, tone.rate);
    lame_set_out_samplerate(gf, tone.rate);
    lame_set_num_channels(gf, tone.channels);
    // One channel is encoded as mono, anything else as joint stereo, at 128 kbit/s.
    lame_set_mode(gf, tone.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(gf, 128);
    lame_set_quality(gf, 5);
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        return out;
    }
    const int chunk = 1152 * 4;
    // The usual LAME worst case for a chunk: 1.25 × 4608 + 7200 = 12960 bytes.
    std::vector<unsigned char> buf(static_cast<size_t>(1.25 * chunk + 7200));
    for (size_t pos = 0; pos < s.size(); pos += chunk) {
        // The last chunk holds whatever samples remain, so it may be shorter than 4608.
        int n = static_cast<int>(std::min<size_t>(chunk, s.size() - pos));
        // The same samples on both channels; values in [-1, 1].
        int got = lame_encode_buffer_ieee_float(gf, s.data() + pos, s.data() + pos, n, buf.data(),
                                                static_cast<int>(buf.size()));
        if (got > 0) out.insert(out.end(), buf.begin(), buf.begin() + got);
    }
    // The flush emits the frames the encoder still buffers.
    int got = lame_encode_flush(gf, buf.data(), static_cast<int>(buf.size()));
    if (got > 0) out.insert(out.end(), buf.begin(), buf.begin() + got);
    // The first frame was kept free for the Info tag, which carries the
    // encoder delay and padding that a gapless decoder removes.
    size_t tag = lame_get_lametag_frame(gf, buf.data(), buf.size());
    // The tag frame overwrites the first bytes of the output in place. It is skipped when it is
    // longer than the output.
    if (tag > 0 && tag <= out.size()) std::copy(buf.begin(), buf.begin() + static_cast<long>(tag), out.begin());
    lame_close(gf);
    return out;
}

} // namespace kxaudio
