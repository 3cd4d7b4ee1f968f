import QtQuick

// A critically damped spring with a response of 0.5 s (damping fraction 1.0,
// no blend): x(t) = 1 - (1 + wt)e^(-wt) with w = 2pi / 0.5 s. It is within
// 0.1 % of its target after 0.735 s; the curve below is that function as
// cubic Bezier segments (Hermite fit, error under 0.002).
NumberAnimation {
    duration: Theme.animated ? 735 : 0
    easing.type: Easing.BezierSpline
    easing.bezierCurve: [
        0.0200, 0.0000, 0.0400, 0.0482, 0.0600, 0.1071,
        0.0867, 0.1855, 0.1133, 0.2833, 0.1400, 0.3707,
        0.1767, 0.4909, 0.2133, 0.5935, 0.2500, 0.6712,
        0.3000, 0.7772, 0.3500, 0.8409, 0.4000, 0.8833,
        0.4667, 0.9398, 0.5333, 0.9610, 0.6000, 0.9744,
        0.7333, 1.0011, 0.8667, 0.9979, 1.0000, 1.0000
    ]
}
