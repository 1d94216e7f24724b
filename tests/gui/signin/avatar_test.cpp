/*
 * Checks how the chosen avatar id is read, selected and drawn. The id tests write to a preferences
 * file, go through a provider in the frame's state, and compare that state with what the store
 * holds afterwards. The drawing test renders the picture widget into images and looks at their
 * pixels.
 */
#include "signin_frame.h"

#include "views/account/zentorra_avatar_image.h"
#include "zentorra/account/zentorra_avatar.h"

#include <QImage>

using namespace qv;

namespace {

struct Avatars : SignInFrame {
    std::unique_ptr<PreferencesStore> store = PreferencesStore::open(dir.filePath("avatar.json"));
    // The lambda holds this and reads store only when called, so the struct must not be moved or
    // copied.
    ZentorraAvatarProvider provider{QStringLiteral("testAvatar"), [this] { return store.get(); }};
};

} // namespace

TEST(ZentorraAvatar, StoredIdsAreReadLegacyOnesMovedAndOthersIgnored) {
    struct Case {
        std::optional<QString> stored;
        QString state;
        std::optional<QString> storedAfter;
    };
    // Only an id that maps to a known one is rewritten: a3 becomes anime_03 in state and store.
    // For a9, a0 or anime_13 the state falls back to anime_01 while the stored text stays as it
    // was, and with nothing stored nothing is written.
    const Case cases[] = {
        {std::nullopt, "anime_01", std::nullopt},
        {QStringLiteral("a3"), "anime_03", QStringLiteral("anime_03")},
        {QStringLiteral("a8"), "anime_08", QStringLiteral("anime_08")},
        {QStringLiteral("a9"), "anime_01", QStringLiteral("a9")},
        {QStringLiteral("anime_12"), "anime_12", QStringLiteral("anime_12")},
        {QStringLiteral("anime_13"), "anime_01", QStringLiteral("anime_13")},
        {QStringLiteral("a0"), "anime_01", QStringLiteral("a0")},
    };
    for (const Case& c : cases) {
        Avatars f;
        if (c.stored) f.store->setString(kZentorraAvatarKey, *c.stored);
        EXPECT_EQ(f.state.read(f.provider), c.state) << c.stored.value_or("<none>").toStdString();
        EXPECT_EQ(f.store->getString(kZentorraAvatarKey), c.storedAfter);
        // Written back for good: a fresh read of the file agrees.
        EXPECT_EQ(PreferencesStore::open(f.store->path())->getString(kZentorraAvatarKey), c.storedAfter);
    }
}

TEST(ZentorraAvatar, SelectTakesOnlyTheTwelve) {
    Avatars f;
    ZentorraAvatarNotifier& n = f.state.notifier(f.provider);
    n.select(QStringLiteral("anime_12"));
    EXPECT_EQ(f.state.read(f.provider), QStringLiteral("anime_12"));
    EXPECT_EQ(f.store->getString(kZentorraAvatarKey), QStringLiteral("anime_12"));
    // One past the last id, an old id that reading would have converted, an empty one, and one
    // without its zero: each must leave the earlier choice standing.
    for (const char* bad : {"anime_13", "a3", "", "anime_1"}) {
        n.select(QString::fromLatin1(bad));
        EXPECT_EQ(f.state.read(f.provider), QStringLiteral("anime_12")) << bad;
    }
    EXPECT_EQ(f.store->getString(kZentorraAvatarKey), QStringLiteral("anime_12"));
}

TEST(ZentorraAvatar, EveryAvatarHasItsPictureAndAMissingOneShowsThePersonIcon) {
    SignInFrame f;
    QList<QImage> drawn;
    for (const QString& id : zentorraAvatarIds()) {
        ZentorraAvatarImage image(f.ctx, id, 48);
        EXPECT_TRUE(image.hasPicture()) << id.toStdString();
        QImage picture(48, 48, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so without this fill the check of the clear corner
        // would mean nothing. DrawChildren alone also keeps the window background out of the
        // image.
        picture.fill(Qt::transparent);
        image.render(&picture, {}, {}, QWidget::DrawChildren);
        drawn << picture;
    }
    for (int i = 1; i < drawn.size(); ++i)
        EXPECT_NE(drawn[i], drawn[i - 1]) << "avatars " << i << " and " << i + 1 << " look the same";
    // Clipped to a circle: the corner stays clear.
    EXPECT_EQ(qAlpha(drawn[0].pixel(0, 0)), 0);

    ZentorraAvatarImage missing(f.ctx, QStringLiteral("anime_99"), 48);
    EXPECT_FALSE(missing.hasPicture());
    const QImage fallback = missing.grab().toImage();
    // Pixel (24, 4) is in the middle column just under the top edge, inside the circle, where the
    // fallback shows its background colour.
    EXPECT_EQ(QColor(fallback.pixel(24, 4)), f.theme.color(SchemeRole::primaryContainer));
}
