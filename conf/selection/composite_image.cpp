/*
 * Blends a bitmap onto a canvas, giving it an alpha channel first if it has none.
 */
#include "conf/selection/composite_image.h"

void DrawOver(wxImage& canvas, const wxBitmap& picture, int x)
{
    wxImage image = picture.ConvertToImage();
    if (!image.HasAlpha())
        image.InitAlpha();
    canvas.Paste(image, x, (canvas.GetHeight() - image.GetHeight()) / 2, wxIMAGE_ALPHA_BLEND_COMPOSE);
}
