import QtQuick
import Marovine

// An image whose address comes from a stored document (a cover, a gallery, an album): a
// document is someone else's writing, so its address loads only through the checks of
// CheckedPicture — the app's storage as it is, other web links by the checked fetch, nothing
// else. Set `url` where a plain Image would take `source`; the rest is an Image as usual.
Image {
    id: image
    property string url
    // The address will not be shown: the view's stand-in stays, as for a failed load.
    readonly property bool refused: checked.refused
    source: checked.source

    CheckedPicture {
        id: checked
        url: image.url
    }
}
