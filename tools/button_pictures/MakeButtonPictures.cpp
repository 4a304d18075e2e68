// Draws the main window's button pictures and the program icon, so that every picture can be
// redrawn from code instead of being touched up by hand.
//
//   make_button_pictures <output-folder> [<contact-sheet.png>]
//
// Writes <stem>_normal.png and <stem>_hover.png for each button (45 x 45, transparent where the
// window's 0x505050 background shows through) and program.png (64 x 64). The optional contact
// sheet shows every picture at twice its size on the window background, for review.

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QString>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <span>

namespace vyra {
namespace {

// Side length in pixels of each button picture. The coordinates in the glyph functions are written
// for a 45-pixel square, so changing this number moves the centre and the mirror axis but doesn't
// rescale the drawings.
constexpr int kButtonSize = 45;
constexpr int kIconSize = 64;
// 22.5, the middle of pixel 22 because the side is odd. A 3-wide line centred here covers 21 to
// 24, which is whole pixels.
constexpr qreal kCentre = kButtonSize / 2.0;
// Line width of every outline glyph, so that all buttons carry the same weight. Straight lines
// lie on whole pixels (this odd width on half pixels) to stay sharp at their real size.
constexpr qreal kStroke = 3.0;

const QColor kWindowBackground(0x50, 0x50, 0x50);
const QColor kNormalInk(0xD0, 0xD0, 0xD0);
const QColor kHoverInk(0xFF, 0xFF, 0xFF);
const QColor kHoverPlate(0x2E, 0x7D, 0xC8);
const QColor kHoverPlateEdge(0x6F, 0xB0, 0xEE);
const QColor kRecordInk(0xFF, 0x3B, 0x30);

// ---- Shapes shared by the glyphs. Every glyph is one filled path in one ink. ----

QPainterPath Union(std::initializer_list<QPainterPath> parts) {
    // Merging by area matters because a painter path fills by the odd-even rule unless told
    // otherwise: simply appending overlapping parts would leave holes where two of them overlap.
    QPainterPath all;
    for (const QPainterPath& part : parts) {
        all = all.united(part);
    }
    return all;
}

// Takes the four edges, not a size: Box(14, 14, 31, 31) is 17 pixels wide and high.
QPainterPath Box(qreal left, qreal top, qreal right, qreal bottom) {
    QPainterPath path;
    path.addRect(QRectF(QPointF(left, top), QPointF(right, bottom)));
    return path;
}

QPainterPath Disc(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath Polygon(std::initializer_list<QPointF> corners) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(corners)));
    // addPolygon leaves the outline open, so the last corner is joined to the first here.
    path.closeSubpath();
    return path;
}

// Turns a centre line into the area it covers, so the result can be united, subtracted and filled
// like any other shape. The flat cap ends exactly at the end points, which keeps lengths exact; a
// round cap adds half the width at both ends. The raw stroke outline may cross itself, and
// simplified() reduces it to a clean area.
QPainterPath Stroke(const QPainterPath& centreLine, qreal width = kStroke,
                    Qt::PenCapStyle cap = Qt::FlatCap) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::MiterJoin);
    return stroker.createStroke(centreLine).simplified();
}

QPainterPath Line(QPointF from, QPointF to, qreal width = kStroke,
                  Qt::PenCapStyle cap = Qt::FlatCap) {
    QPainterPath path(from);
    path.lineTo(to);
    return Stroke(path, width, cap);
}

// An arrow whose head touches `to`.
QPainterPath Arrow(QPointF from, QPointF to, qreal headLength, qreal headWidth) {
    // `from` and `to` must differ, since their distance is the divisor for the unit vector
    // `along`. For the tray arrow, from (22.5, 23) to (22.5, 34) with a head 6 long and 12 wide,
    // `along` is (0, 1), the head's base lies at y = 28 from x = 16.5 to 28.5, and the shaft ends
    // at y = 29.
    const QLineF shaft(from, to);
    const QPointF along = (to - from) / shaft.length();
    const QPointF across(-along.y(), along.x());
    const QPointF headBase = to - along * headLength;
    // The shaft reaches a pixel into the head so that no seam shows where they join.
    return Union({Line(from, headBase + along), Polygon({to, headBase + across * (headWidth / 2),
                                                         headBase - across * (headWidth / 2)})});
}

// Flips left and right within the button by mapping x to 45 - x: the bar of Next at 32 to 36 lands
// at 9 to 13 for Previous.
QPainterPath Mirrored(const QPainterPath& path) {
    return QTransform(-1, 0, 0, 1, kButtonSize, 0).map(path);
}

// Turns about the button's centre. The calls apply to a point in reverse order: the centre is
// first moved to the origin, then the turn happens, then the centre is moved back. Positive
// degrees turn clockwise on screen because y grows downwards.
QPainterPath Rotated(const QPainterPath& path, qreal degrees) {
    return QTransform()
        .translate(kCentre, kCentre)
        .rotate(degrees)
        .translate(-kCentre, -kCentre)
        .map(path);
}

// Triangles pointing right, side by side from `left`, centred vertically.
QPainterPath RightTriangles(int count, qreal left, qreal width, qreal height) {
    QPainterPath all;
    for (int i = 0; i < count; ++i) {
        // Each triangle starts where the previous tip ends. FastForward's pair spans 10.5 to 22.5
        // and 22.5 to 34.5, so the double arrow is centred on the button.
        const qreal x = left + i * width;
        all = all.united(
            Polygon({{x, kCentre - height / 2}, {x + width, kCentre}, {x, kCentre + height / 2}}));
    }
    return all;
}

QPainterPath Speaker() {
    // The box and the cone overlap between x = 11 and 12, so no seam shows. The shape ends at x =
    // 21, which leaves the right half free for the plus, minus or cross of the volume glyphs.
    return Union({Box(5, 17, 12, 28), Polygon({{11, 17}, {21, 9}, {21, 36}, {11, 28}})});
}

// A window outline with a solid title band; `top` is where the band starts.
QPainterPath WindowFrame(qreal left, qreal top, qreal right, qreal bottom, qreal titleHeight) {
    QPainterPath outer;
    outer.addRoundedRect(QRectF(QPointF(left, top), QPointF(right, bottom)), 2, 2);
    // `titleHeight` is measured from the outer top edge and replaces the top border instead of
    // adding to it; the other three sides are one stroke thick. For the title bar glyph the
    // opening runs from (8, 17) to (37, 35).
    return outer.subtracted(
        Box(left + kStroke, top + titleHeight, right - kStroke, bottom - kStroke));
}

// `arm` is half the length of a bar. With centre (32.5, 22.5) and arm 6.5 the sign spans 26 to 39
// across, and its horizontal bar fills rows 21 to 24 exactly.
QPainterPath Plus(QPointF centre, qreal arm, qreal width = kStroke) {
    return Union({Line(centre - QPointF(arm, 0), centre + QPointF(arm, 0), width),
                  Line(centre - QPointF(0, arm), centre + QPointF(0, arm), width)});
}

// The same bar as the horizontal one in Plus, so paired glyphs given the same centre and arm line
// up.
QPainterPath Minus(QPointF centre, qreal arm, qreal width = kStroke) {
    return Line(centre - QPointF(arm, 0), centre + QPointF(arm, 0), width);
}

// Head and shoulders; the shoulders are the top half of an ellipse.
QPainterPath Person(QPointF head, qreal headRadius, qreal shoulderWidth, qreal bodyHeight) {
    // Leaves two pixels between head and shoulders.
    const qreal bodyTop = head.y() + headRadius + 2;
    // The ellipse is twice as high as the body, so cutting it at half its height gives a flat
    // bottom at full shoulder width. For the front person, bodyTop is 25 and the ellipse reaches
    // down to 51, of which 25 to 38 is kept.
    const QRectF dome(head.x() - shoulderWidth / 2, bodyTop, shoulderWidth, bodyHeight * 2);
    QPainterPath ellipse;
    ellipse.addEllipse(dome);
    const QPainterPath body =
        ellipse.intersected(Box(dome.left(), bodyTop, dome.right(), bodyTop + bodyHeight));
    return Union({Disc(head, headRadius), body});
}

// ---- One function per button glyph. ----

QPainterPath Play() {
    return RightTriangles(1, 14, 19, 23);
}

QPainterPath PlayReverse() {
    return Mirrored(Play());
}

QPainterPath FastForward() {
    return RightTriangles(2, 10.5, 12, 21);
}

QPainterPath Rewind() {
    return Mirrored(FastForward());
}

QPainterPath Next() {
    // The second triangle's tip is at 31, one pixel short of the bar.
    return Union({RightTriangles(2, 9, 11, 21), Box(32, 12, 36, 33)});
}

QPainterPath Previous() {
    return Mirrored(Next());
}

QPainterPath Pause() {
    // Both bars are 6 wide and mirror each other about the centre: 14 + 31 and 20 + 25 both make
    // 45.
    return Union({Box(14, 12, 20, 33), Box(25, 12, 31, 33)});
}

QPainterPath Stop() {
    return Box(14, 14, 31, 31);
}

QPainterPath Record() {
    return Disc({kCentre, kCentre}, 10);
}

QPainterPath SettingsMenu() {
    constexpr int kTeeth = 8;
    // One tooth, pointing up and narrowing from 7 to 5 pixels. Its base corners lie about 10.6
    // from the centre, inside the disc of radius 11.5, so each tooth merges with the wheel at
    // whatever angle it is turned to.
    const QPainterPath tooth = Polygon({{kCentre - 3.5, kCentre - 10},
                                        {kCentre - 2.5, kCentre - 16},
                                        {kCentre + 2.5, kCentre - 16},
                                        {kCentre + 3.5, kCentre - 10}});
    QPainterPath gear = Disc({kCentre, kCentre}, 11.5);
    for (int i = 0; i < kTeeth; ++i) {
        gear = gear.united(Rotated(tooth, i * 360.0 / kTeeth));
    }
    return gear.subtracted(Disc({kCentre, kCentre}, 5));
}

QPainterPath TitleBar() {
    // The caption buttons cut into the band tell it apart from the other window glyphs.
    QPainterPath window = WindowFrame(5, 7, 40, 38, 10);
    // The cuts start at x = 27, 31 and 35, each 2.5 wide, and stay inside the band, which runs
    // from y = 7 to 17.
    for (int i = 0; i < 3; ++i) {
        window = window.subtracted(Box(27 + i * 4, 10.5, 29.5 + i * 4, 13.5));
    }
    return window;
}

QPainterPath FullScreen() {
    const QPainterPath corner =
        Union({Polygon({{5, 5}, {17, 5}, {5, 17}}), Line({9, 9}, {18, 18}, kStroke + 0.5)});
    QPainterPath all;
    // Quarter turns about the centre carry the corner at (5, 5) to (40, 5), (40, 40) and (5, 40).
    for (int quarter = 0; quarter < 4; ++quarter) {
        all = all.united(Rotated(corner, quarter * 90.0));
    }
    return all;
}

// A window in the lower left with an arrow off its upper right corner, pointing out or in.
QPainterPath ResizedWindow(bool larger) {
    // Both variants share the window and the arrow's end points; only the sign and the arrow's
    // direction differ. The sign sits at y = 30.5 so that its 3-wide bar fills rows 29 to 32
    // without blurred edges.
    const QPainterPath window = WindowFrame(5, 17, 28, 40, 6);
    const QPointF sign(16.5, 30.5);
    const QPointF nearCorner(29.5, 15.5);
    const QPointF farCorner(40, 5);
    return Union(
        {window, larger ? Plus(sign, 4.5) : Minus(sign, 4.5),
         larger ? Arrow(nearCorner, farCorner, 9, 13) : Arrow(farCorner, nearCorner, 9, 13)});
}

QPainterPath ExpandWindow() {
    return ResizedWindow(true);
}

QPainterPath ShrinkWindow() {
    return ResizedWindow(false);
}

QPainterPath MinimizeToTray() {
    // Window, arrow and bar are stacked with two-pixel gaps: the window ends at 21, the arrow runs
    // from 23 to 34 and the bar starts at 36.
    return Union({WindowFrame(10, 4, 35, 21, 5), Arrow({kCentre, 23}, {kCentre, 34}, 6, 12),
                  Box(5, 36, 40, 40)});
}

QPainterPath RemoteUsers() {
    const QPainterPath front = Person({17, 17}, 6, 24, 13);
    const QPainterPath back = Person({29, 12}, 5.5, 21, 12);
    // A gap around the front person keeps the two silhouettes apart.
    const QPainterPath halo = front.united(Stroke(front, 4));
    // The stroke of width 4 is centred on the outline, so the halo reaches 2 pixels beyond the
    // front person. It has to be cut from the back person before the front one is added, or the
    // gap would be lost.
    return back.subtracted(halo).united(front);
}

QPainterPath VolumeUp() {
    return Union({Speaker(), Plus({32.5, kCentre}, 6.5)});
}

QPainterPath VolumeDown() {
    return Union({Speaker(), Minus({32.5, kCentre}, 6.5)});
}

QPainterPath Mute() {
    const QPointF centre(32.5, kCentre);
    const QPointF a(5.5, 5.5);
    const QPointF b(5.5, -5.5);
    // Two diagonals through one centre, each reaching 5.5 pixels both ways, so the cross spans 27
    // to 38 and stays clear of the speaker.
    return Union({Speaker(), Line(centre - a, centre + a, kStroke + 0.5),
                  Line(centre - b, centre + b, kStroke + 0.5)});
}

QPainterPath Microphone() {
    QPainterPath capsule;
    // The corner radius is half the 11-pixel width, which makes both ends of the capsule half
    // circles.
    capsule.addRoundedRect(QRectF(QPointF(17, 4), QPointF(28, 27)), 5.5, 5.5);
    QPainterPath holder(QPointF(12.5, 19));
    // Angles count counter-clockwise from the right-hand side, so this sweep goes from the left
    // through the lowest point (22.5, 31) to the right. The stand starts at that lowest point,
    // inside the holder's line, and joins it without a seam.
    holder.arcTo(QRectF(12.5, 11, 20, 20), 180, 180);
    return Union({capsule, Stroke(holder, kStroke, Qt::RoundCap),
                  Line({kCentre, 31}, {kCentre, 38}),
                  Line({15, 38.5}, {30, 38.5}, kStroke, Qt::RoundCap)});
}

// `stem` begins the names of both picture files and labels the button on the contact sheet.
// `hoverInk` colours the glyph in the hover picture only.
struct Button {
    const char* stem;
    QPainterPath (*glyph)();
    QColor hoverInk;
};

// The order here is the order on the contact sheet, which looks up its labels in this table by
// picture index. A new button needs only a glyph function and a row.
const Button kButtons[] = {
    {"previous", Previous, kHoverInk},
    {"rewind", Rewind, kHoverInk},
    {"play_reverse", PlayReverse, kHoverInk},
    {"pause", Pause, kHoverInk},
    {"stop", Stop, kHoverInk},
    {"play", Play, kHoverInk},
    {"fast_forward", FastForward, kHoverInk},
    {"next", Next, kHoverInk},
    {"record", Record, kRecordInk},
    {"settings_menu", SettingsMenu, kHoverInk},
    {"title_bar", TitleBar, kHoverInk},
    {"full_screen", FullScreen, kHoverInk},
    {"expand_window", ExpandWindow, kHoverInk},
    {"shrink_window", ShrinkWindow, kHoverInk},
    {"minimize_to_tray", MinimizeToTray, kHoverInk},
    {"remote_users", RemoteUsers, kHoverInk},
    {"volume_up", VolumeUp, kHoverInk},
    {"volume_down", VolumeDown, kHoverInk},
    {"mute", Mute, kHoverInk},
    {"microphone", Microphone, kHoverInk},
};

// ---- Pictures. ----

QImage TransparentCanvas(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is drawn on it.
    image.fill(Qt::transparent);
    return image;
}

QImage ButtonPicture(const QPainterPath& glyph, bool hover, const QColor& hoverInk) {
    QImage image = TransparentCanvas(kButtonSize);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hover) {
        painter.setPen(QPen(kHoverPlateEdge, 1));
        painter.setBrush(kHoverPlate);
        // The 1-pixel pen is centred on the rectangle's edge, so starting at 1.5 makes the border
        // fill pixel 1 exactly and leaves the outermost pixel transparent.
        painter.drawRoundedRect(QRectF(1.5, 1.5, kButtonSize - 3, kButtonSize - 3), 7, 7);
    }
    // Painted after the plate so that it lies on top. The normal picture uses the common ink for
    // every button, so Record turns red only on hover.
    painter.fillPath(glyph, hover ? hoverInk : kNormalInk);
    return image;
}

// A camera lens on a dark tile with a red recording light; it stays readable at tray size.
QImage ProgramIcon() {
    QImage image = TransparentCanvas(kIconSize);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a pen the shapes below get no outline and keep the exact sizes given. They are
    // painted from back to front, each covering part of the one before.
    painter.setPen(Qt::NoPen);

    QLinearGradient tile(0, 0, 0, kIconSize);
    tile.setColorAt(0, QColor(0x46, 0x52, 0x60));
    tile.setColorAt(1, QColor(0x1C, 0x22, 0x29));
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(2, 2, kIconSize - 4, kIconSize - 4), 12, 12);

    const QPointF lens(31, 34);
    // The gradient runs from the upper left to the lower right of the lens, as if lit from above.
    // The dark disc of radius 18 drawn next leaves a metal ring 4 pixels wide.
    QLinearGradient metal(lens.x() - 22, lens.y() - 22, lens.x() + 22, lens.y() + 22);
    metal.setColorAt(0, QColor(0xE4, 0xE8, 0xEE));
    metal.setColorAt(1, QColor(0x5C, 0x66, 0x72));
    painter.setBrush(metal);
    painter.drawEllipse(lens, 22, 22);
    painter.setBrush(QColor(0x12, 0x16, 0x1B));
    painter.drawEllipse(lens, 18, 18);

    // The focal point is 4 pixels up and left of the centre, so the brightest blue appears
    // off-centre, matching the light on the ring.
    QRadialGradient glass(lens, 15, lens - QPointF(4, 4));
    glass.setColorAt(0, QColor(0x3D, 0x7E, 0xC0));
    glass.setColorAt(0.7, QColor(0x16, 0x3A, 0x5E));
    glass.setColorAt(1, QColor(0x08, 0x14, 0x20));
    painter.setBrush(glass);
    painter.drawEllipse(lens, 15, 15);
    painter.setBrush(QColor(0x05, 0x08, 0x0C));
    painter.drawEllipse(lens, 6, 6);

    painter.setBrush(QColor(255, 255, 255, 170));
    // The highlight is drawn around the origin, then tilted and moved into place by the transform.
    // The old transform must come back afterwards, because the recording light is given in plain
    // icon coordinates.
    painter.save();
    painter.translate(lens + QPointF(-7, -7));
    painter.rotate(-45);
    painter.drawEllipse(QPointF(0, 0), 5, 2.5);
    painter.restore();

    painter.setBrush(kRecordInk);
    painter.drawEllipse(QPointF(52, 12), 5, 5);
    painter.setBrush(QColor(255, 255, 255, 140));
    painter.drawEllipse(QPointF(50.5, 10.5), 1.6, 1.6);
    return image;
}

// Reports a failure and returns false instead of ending the program, so the caller can go on with
// the remaining pictures.
bool Save(const QImage& image, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Every button at twice its size, normal above hover, on the window background.
QImage ContactSheet(std::span<const QImage> normal, std::span<const QImage> hover,
                    const QImage& icon) {
    // `normal` and `hover` must have equal length and follow the order of kButtons, since one
    // index is used for all three.
    constexpr int kScale = 2;
    constexpr int kColumns = 10;
    constexpr int kCellWidth = 124;
    constexpr int kLabelHeight = 20;
    constexpr int kPicture = kButtonSize * kScale;
    // 216 pixels: the label (20), two pictures of 90, the 4 between them and 12 below.
    constexpr int kBandHeight = kLabelHeight + 2 * kPicture + 16;
    // Rounds up so that a partly filled row still gets its band: 20 buttons need 2 bands, 21 need
    // 3.
    const int bands = (static_cast<int>(normal.size()) + kColumns - 1) / kColumns;
    const int iconTop = 8 + bands * kBandHeight;

    QImage sheet(kColumns * kCellWidth + 16, iconTop + kIconSize * kScale + 16,
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(kWindowBackground);
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(kNormalInk);

    for (std::size_t i = 0; i < normal.size(); ++i) {
        const int x = 8 + static_cast<int>(i % kColumns) * kCellWidth;
        const int y = 8 + static_cast<int>(i / kColumns) * kBandHeight;
        painter.drawText(QRect(x, y, kCellWidth, kLabelHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         kButtons[i].stem);
        const int left = x + (kCellWidth - kPicture) / 2 - 8;
        painter.drawImage(QRect(left, y + kLabelHeight, kPicture, kPicture), normal[i]);
        painter.drawImage(QRect(left, y + kLabelHeight + kPicture + 4, kPicture, kPicture),
                          hover[i]);
    }

    painter.drawText(QRect(8, iconTop, kCellWidth, kLabelHeight), Qt::AlignLeft, "program");
    int x = 8 + kCellWidth;
    // Previews the icon from double size down to 16 pixels, to show how it holds up when a desktop
    // scales it.
    for (int size : {kIconSize * kScale, kIconSize, 32, 22, 16}) {
        painter.drawImage(QRect(x, iconTop, size, size),
                          icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        x += size + 16;
    }
    return sheet;
}

bool WritePictures(const QString& folderPath, const QString& sheetPath) {
    // Creates missing parent folders too, and succeeds if the folder already exists.
    if (!QDir().mkpath(folderPath)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folderPath));
        return false;
    }
    const QDir folder(folderPath);
    QList<QImage> normal;
    QList<QImage> hover;
    bool ok = true;
    for (const Button& button : kButtons) {
        const QPainterPath glyph = button.glyph();
        normal.append(ButtonPicture(glyph, false, button.hoverInk));
        hover.append(ButtonPicture(glyph, true, button.hoverInk));
        const QString stem = QString::fromLatin1(button.stem);
        // Save stands before the && so that it runs even after an earlier failure; the other way
        // round, the first error would skip all later files.
        ok = Save(normal.last(), folder, stem + "_normal.png") && ok;
        ok = Save(hover.last(), folder, stem + "_hover.png") && ok;
    }
    const QImage icon = ProgramIcon();
    ok = Save(icon, folder, "program.png") && ok;

    // The sheet is only drawn when a path was given. That path is used as it stands, not placed
    // inside the output folder.
    if (!sheetPath.isEmpty() && !ContactSheet(normal, hover, icon).save(sheetPath, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(sheetPath));
        ok = false;
    }
    return ok;
}

}  // namespace
}  // namespace vyra

// Exits with 0 when everything was written, 1 when a folder or file could not be written and 2 for
// a wrong number of arguments.
int main(int argc, char** argv) {
    // Drawing needs no display; this lets the tool run on build machines.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Must happen before the application object is created, since Qt picks its platform plugin
        // then. A value set by the user is kept.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Must exist before the contact sheet is drawn, because text and fonts need a running
    // QGuiApplication.
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 2 || arguments.size() > 3) {
        std::fprintf(stderr, "usage: make_button_pictures <output-folder> [<contact-sheet.png>]\n");
        return 2;
    }
    return vyra::WritePictures(arguments[1], arguments.size() == 3 ? arguments[2] : QString()) ? 0
                                                                                               : 1;
}
