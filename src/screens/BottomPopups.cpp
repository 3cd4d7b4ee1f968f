#include "screens/BottomPopups.h"

namespace vornel {

QString PopupBottomFailedImagePickView::explanation()
{
    return tr("Please choose an image that clearly shows your face without any obstructions such "
              "as sunglasses, hair, or hands. A clear vornel is preferred for best results.");
}

} // namespace vornel
