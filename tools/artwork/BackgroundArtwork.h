#pragma once
// The wizard's background picture: company and product logos and a banner
// down the left side, a plain dark right part for the page's light text.

#include <QImage>

namespace solvane::tools {

class BackgroundArtwork {
public:
    static constexpr int kWidth = 609;
    static constexpr int kHeight = 536;
    static constexpr int kBandWidth = 228;  // the controls start right of it

    static QImage Paint();
};

}  // namespace solvane::tools
