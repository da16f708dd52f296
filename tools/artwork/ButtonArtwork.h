#pragma once
// The round button symbols (Next, Back, Cancel) in their normal, disabled
// and glowing forms, on the key colour that the button leaves transparent.

#include <QImage>
#include <QSize>

namespace solvane::tools {

class ButtonArtwork {
public:
    enum class Symbol { Next, Back, Cancel };
    enum class State { Normal, Disabled, Glowing };

    static QImage Paint(Symbol symbol, State state, QSize size);
};

}  // namespace solvane::tools
