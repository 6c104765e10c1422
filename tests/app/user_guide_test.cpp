// The build makes the user's guide "Leírás.pdf" beside the Irsz table, where the finder's
// "Leírás" command and the installation look for it.
#include <gtest/gtest.h>

#include <QFile>

namespace {

TEST(UserGuide, IsMadeBesideTheTableAsAWholePdf) {
  QFile Guide(QString::fromUtf8(KODVAR_TEST_DATA_DIR "/Leírás.pdf"));
  ASSERT_TRUE(Guide.open(QIODevice::ReadOnly)) << Guide.fileName().toStdString();
  const QByteArray Pdf = Guide.readAll();
  EXPECT_TRUE(Pdf.startsWith("%PDF-"));
  EXPECT_TRUE(Pdf.trimmed().endsWith("%%EOF"));  // written to its end
  // Every window has its chapter: far more than one page.
  EXPECT_GE(Pdf.count("/Type /Page\n"), 4) << "pages";
  // The seven window pictures of docs/guide/images are in it (a text document loads none itself).
  EXPECT_GE(Pdf.count("/Subtype /Image"), 7) << "pictures";
}

}  // namespace
