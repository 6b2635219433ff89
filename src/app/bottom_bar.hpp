#pragma once
// The window's bottom edge: the version, and the link to the product's web site.

namespace orvane {

// Draws them along the bottom edge, leaving the cursor where it was; returns the height they take.
float bottom_bar();

}  // namespace orvane
