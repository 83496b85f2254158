#pragma once

// Scrolling a form must never change a value by accident: drop-downs, spin
// boxes and sliders take the wheel only while they have the keyboard focus.
// Without it the wheel goes on to the widget beneath them (the page's scroll
// area), and a wheel turn no longer gives them the focus either.
//
// Installs one filter on the application; calling it again does nothing.
void installWheelGuard();
