// The wordmark pictures embedded in the program: "assets/brand/nalvoro-wordmark.svg" rendered at
// build time 30 points high for 1x, 2x and 3x displays. The App uploads one as a texture and hands
// it to the panel through PanelHost::wordmark(); the panel draws it 30 points high.
#pragma once

#include <span>

namespace nalvoro::ui {

// Height in points at which the panel draws the wordmark.
inline constexpr float kWordmarkHeight = 30.0f;

// The PNG bytes of the rendering that suits a display scale: 1x up to a scale of 1, 2x up to 2,
// 3x above (a larger picture drawn smaller stays sharp; a smaller one drawn larger blurs, as the
// 2x one did on a 250 % display). Never empty.
std::span<const unsigned char> wordmark_png(float display_scale);

}  // namespace nalvoro::ui
