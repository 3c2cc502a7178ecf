#pragma once
// When start-up's loading bar draws a frame, for everything that moves it:
// reading the container, the track's second initialisation and the warm-up.
// A bar frame is a whole window's clear and swap, which costs a software
// rasteriser about 5 ms (10 on a busy core): while work goes on the bar moves
// about ten times a second, never more often than a display shows, and stands
// still no longer than a quarter of a second where the work allows. All of it
// runs on start-up's clock, which tests may replace.

#include <functional>

class BarRhythm {
public:
    // A frame about this often while work goes on.
    static constexpr double kPeriod = 0.1;
    // Never more often than this.
    static constexpr double kShortest = 1.0 / 60.0;
    // The longest the bar should stand still.
    static constexpr double kLongestStill = 0.25;

    // Start-up's clock, in seconds: the monotonic clock, or the one a test set.
    static double now();
    // For tests: the clock start-up's loading bar and warm-up are timed on;
    // an empty function (the default) is the monotonic clock.
    static void setClock(std::function<double()> seconds);

    // Whether a frame is due: none was drawn yet, or `period` has passed
    // since the last.
    bool due(double period = kPeriod) const;
    // Whether work expected to take `seconds` would leave the bar still past
    // kLongestStill by its end: a frame is due before it.
    bool dueBefore(double seconds) const;
    // A frame was drawn now.
    void drawn();
    // Since the last frame; 0 before any.
    double still() const;

private:
    bool drawn_ = false;
    double last_ = 0;
};
