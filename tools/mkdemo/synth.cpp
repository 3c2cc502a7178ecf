/*
 * Produces the sample's music: a stereo tune computed sample by sample from fixed note tables,
 * then Ogg Vorbis bytes built from it with libvorbis and libogg. synthesiseTune and tuneFrames
 * agree on the frame count, and encodeOggVorbis takes the interleaved buffer that synthesiseTune
 * returns. Nothing random is involved, and the stream serial is fixed.
 */
#include "synth.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>

namespace mkdemo {

namespace {

const double kPi = 3.14159265358979323846;

// Equal temperament from A4 = 440 Hz, for example -24 → 110 Hz and 12 → 880 Hz.
double noteHz(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

} // namespace

// Truncates, for example 44100 × 2.5 = 110250 frames.
size_t tuneFrames(int rate, double seconds) { return static_cast<size_t>(rate * seconds); }

std::vector<float> synthesiseTune(int rate, double seconds) {
    const size_t frames = tuneFrames(rate, seconds);
    std::vector<float> out(frames * 2, 0.0f);
    const double bpm = 120.0, beat = 60.0 / bpm;
    // A minor arpeggio over a bass line; one note per half beat.
    const int melody[] = {0, 3, 7, 12, 7, 3, 0, -2, -5, -2, 2, 5, 2, -2, -5, -9};
    const int bass[] = {-24, -24, -29, -27};
    const size_t nMelody = sizeof melody / sizeof melody[0];
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // At 120 bpm a half beat is 0.25 s, so the 16-note melody repeats every 4 s. tStep
        // restarts at 0 on each note, and the lead's exp(-6·tStep) decay restarts with it.
        const size_t step = static_cast<size_t>(t / (beat / 2));
        const double tStep = t - step * (beat / 2);
        const double lead = std::sin(2 * kPi * noteHz(melody[step % nMelody]) * t) * std::exp(-tStep * 6.0);
        // A bar is 4 beats (2 s), so the 4 bass notes cycle every 8 s.
        const size_t bar = static_cast<size_t>(t / (beat * 4));
        const double fb = noteHz(bass[bar % 4]);
        // asin(sin x) scaled by 2/π gives a triangle wave in [-1, 1].
        const double tri = 2.0 / kPi * std::asin(std::sin(2 * kPi * fb * t));
        const double tBeat = std::fmod(t, beat);
        // Each beat the kick's pitch sweeps down from 170 Hz toward 50 Hz while it decays.
        const double kick = std::sin(2 * kPi * (50.0 + 120.0 * std::exp(-tBeat * 30.0)) * tBeat) * std::exp(-tBeat * 8.0);
        // Ramps in over the first 0.5 s and out over the last 1 s, for example t = 0.25 → 0.5.
        // Since t < seconds, the fade stays in [0, 1].
        const double fade = std::min(1.0, std::min(t / 0.5, (seconds - t) / 1.0));
        // The weights sum to at most 0.9, which keeps the samples within [-1, 1]. The lead is
        // louder on the left.
        const double l = (0.30 * lead + 0.25 * tri + 0.35 * kick) * fade;
        const double r = (0.22 * lead + 0.25 * tri + 0.35 * kick) * fade;
        out[2 * i] = static_cast<float>(l);
        out[2 * i + 1] = static_cast<float>(r);
    }
    return out;
}

std::string encodeOggVorbis(const std::vector<float>& stereo, int rate) {
    std::string bytes;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // VBR at quality 0.3. If this fails, only the info needs clearing, and an empty string is
    // returned.
    if (vorbis_encode_init_vbr(&vi, 2, rate, 0.3f) != 0) {
        vorbis_info_clear(&vi);
        return bytes;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "KX sample tune");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x4B58);  // fixed serial number: the same bytes every run
    ogg_page og;
    ogg_packet op;

    // With force set, even a partial page is written out; without it, only complete pages are.
    auto flushPages = [&](bool force) {
        for (;;) {
            int r = force ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og);
            if (r == 0) break;
            bytes.append(reinterpret_cast<const char*>(og.header), static_cast<size_t>(og.header_len));
            bytes.append(reinterpret_cast<const char*>(og.body), static_cast<size_t>(og.body_len));
        }
    };

    ogg_packet header, headerComm, headerCode;
    vorbis_analysis_headerout(&vd, &vc, &header, &headerComm, &headerCode);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &headerComm);
    ogg_stream_packetin(&os, &headerCode);
    // The three headers are forced onto their own pages before any audio packet enters the stream.
    flushPages(true);

    // An odd trailing sample is dropped.
    const size_t frames = stereo.size() / 2;
    const size_t chunk = 4096;
    for (size_t at = 0;; at += chunk) {
        // Once the input is used up, n is 0, and vorbis_analysis_wrote(0) marks the end of stream
        // so that the encoder releases its last blocks. The loop drains them and then breaks.
        // Empty input still yields the headers.
        size_t n = at < frames ? std::min(chunk, frames - at) : 0;
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            // libvorbis takes one buffer per channel, so the interleaved pairs are split here.
            for (size_t i = 0; i < n; ++i) {
                buf[0][i] = stereo[2 * (at + i)];
                buf[1][i] = stereo[2 * (at + i) + 1];
            }
        }
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                flushPages(false);
            }
        }
        if (n == 0) break;
    }
    // Writes the last partial page.
    flushPages(true);

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return bytes;
}

} // namespace mkdemo
