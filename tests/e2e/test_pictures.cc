// test_pictures.cc: where the script's picture is filed, and which images
// directory the plugin uses

#include "checks.h"
#include "names.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

// Runs one lookup for each table row in a vdr of its own, then compares the files in the images
// directory and the picture in /tmp with the row. The row's settings and directory option must be
// in the configuration, and the directory must exist, before Start. The fake script's picture and
// exit status are set after that, and a replay, if the row wants one, begins before the page
// opens. The contents are compared as well as the names.
const std::string kPicture = "\xff\xd8 picture bytes \xff\xd9";


// Which images directory a case uses, inside the vdr's own directory.
enum eDir { dDefault, dOption, dLongOption, dBlank, dShellChars, dLastOfTwo, dCut };

// One row of inputs and expected results. name becomes the test's name, setup holds the plugin's
// stored settings, and dir selects both the path and the way it is passed to the plugin.
struct PictureCase {
  const char *name;
  std::vector<std::pair<std::string, std::string>> setup;
  eDir dir;
  bool picture;                   // the script leaves /tmp/img.jpg
  const char *exit;               // the script's exit status
  bool replay;                    // look up a replayed recording
  bool old999999;                 // the images directory already holds 999999.jpg
  std::vector<std::string> filed; // files in the images directory afterwards
  bool pictureLeft;               // /tmp/img.jpg is still there afterwards
};

const std::vector<std::pair<std::string, std::string>> kGet = {{"cinetrove.GetImages", "1"}};
const std::vector<std::pair<std::string, std::string>> kGetReplace = {{"cinetrove.GetImages", "1"},
                                                                        {"cinetrove.ReplaceInfo", "1"}};
// 500 is the ID of channel 5's present event and 999999 that of the page's own copy. The list is
// compared in order with what ListDir returns.
const std::vector<std::string> kCopyAndMove = {"500.jpg", "999999.jpg"};

class Pictures : public testing::TestWithParam<PictureCase> {};

TEST_P(Pictures, FiledAsTheTableSays)
{
  const PictureCase &p = GetParam();
  RemoveSharedFiles();
  VdrConfig c;
  c.setup = p.setup;
  c.startChannel = 5;
  c.recordings = {{"Film", std::string("Recorded Film"), "", "", {}}};
  Vdr vdr(c);
  const std::string base = vdr.Dir();
  std::string images;
  // A reference into the vdr's configuration, so the assignments below change the arguments it
  // will start with; they have no place after Start.
  std::vector<std::string> &args = vdr.Config().cinetroveArgs;
  switch (p.dir) {
    case dDefault: images = vdr.VideoDir() + "/epgimages"; break;
    case dOption: images = base + "/pics"; args = {"-i", images}; break;
    case dLongOption: images = base + "/pics"; args = {"--epgimages=" + images}; break;
    case dBlank: images = base + "/my images"; args = {"-i", images}; break;
    case dShellChars: images = base + "/a'b;$(touch pwned)`touch pwned`\"q\""; args = {"-i", images}; break;
    case dLastOfTwo:
      images = base + "/second";
      // The first directory exists too, so finding it empty at the end shows that the last option
      // won, not that the first could not be used.
      mkdir((base + "/first").c_str(), 0755);
      args = {"-i", base + "/first", "-i", images};
      break;
    case dCut:
      // 5000 characters, of which the first 255 name the directory
      images = base + "/" + std::string(255 - base.size() - 1, 'p');
      // images is exactly 255 characters: a base of 20 gets a slash and 234 times p. The option
      // adds a slash and 4744 times q to reach 5000, so a cut at any other length would not name
      // the directory made below.
      args = {"-i", images + "/" + std::string(5000 - images.size() - 1, 'q')};
      break;
  }
  ASSERT_EQ(mkdir(images.c_str(), 0755), 0) << images;
  if (p.old999999)
    WriteFile(images + "/999999.jpg", "old picture");
  vdr.Start();
  LoadEpg(vdr, {4, 5, 6});
  vdr.FakeSet("moviedata", "text");
  vdr.FakeSet("exit", p.exit);
  if (p.picture)
    vdr.FakeSet("img", kPicture);
  if (p.replay)
    vdr.PlayRecording("Film");
  vdr.OpenCinetrove();
  // One script run only, so the files found next all come from a single lookup.
  ASSERT_EQ(vdr.FakeCalls().size(), 1u);
  EXPECT_EQ(ListDir(images), p.filed);
  // An old 999999.jpg that was left in place holds other text, so its contents are not compared
  // with the new picture.
  for (const std::string &f : ListDir(images))
    if (f != "999999.jpg" || !p.old999999) {
      EXPECT_EQ(ReadFile(images + "/" + f), kPicture) << f;
    }
  EXPECT_EQ(FileExists("/tmp/img.jpg"), p.pictureLeft);
  EXPECT_FALSE(FileExists(base + "/pwned"));
  if (p.dir == dLastOfTwo) {
    EXPECT_EQ(ListDir(base + "/first"), std::vector<std::string>{});
  }
  if (p.replay)
    vdr.StopReplay();
  ExpectCleanExit(vdr);
  RemoveSharedFiles();
}

// With GetImages 1 a live lookup copies the picture to 500.jpg and moves it to 999999.jpg, so
// /tmp/img.jpg is gone; exit statuses 1 and 2 change nothing in that. Replace mode moves it to
// 500.jpg only, and a replay to 999999.jpg only. If the script leaves no picture, an old
// 999999.jpg is removed, while GetImages 0 touches neither file.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pictures,
    testing::Values(
        PictureCase{"LiveCopiesToBroadcastIdAndMovesTo999999", kGet, dDefault, true, "0", false, false, kCopyAndMove, false},
        PictureCase{"ReplaceMovesToHostEventId", kGetReplace, dOption, true, "0", false, false, {"500.jpg"}, false},
        PictureCase{"ReplayMovesTo999999", kGet, dOption, true, "0", true, false, {"999999.jpg"}, false},
        PictureCase{"MPlayerAfterLiveCopy", kGet, dOption, true, "2", false, false, kCopyAndMove, false},
        PictureCase{"NoDataStillFiles", kGet, dOption, true, "1", false, false, kCopyAndMove, false},
        PictureCase{"FailedMoveRemoves999999", kGet, dOption, false, "0", false, true, {}, false},
        PictureCase{"FailedMoveRemoves999999InReplaceMode", kGetReplace, dOption, false, "0", false, true, {}, false},
        PictureCase{"GetImagesTwoFilesNothing", {{"cinetrove.GetImages", "2"}}, dOption, true, "0", false, false, {}, true},
        PictureCase{"GetImagesZeroFilesNothing", {}, dOption, true, "0", false, true, {"999999.jpg"}, true},
        PictureCase{"LongOption", kGet, dLongOption, true, "0", false, false, kCopyAndMove, false},
        PictureCase{"DirectoryWithBlank", kGet, dBlank, true, "0", false, false, kCopyAndMove, false},
        PictureCase{"DirectoryWithShellCharacters", kGet, dShellChars, true, "0", false, false, kCopyAndMove, false},
        PictureCase{"LastOfTwoOptions", kGet, dLastOfTwo, true, "0", false, false, kCopyAndMove, false},
        PictureCase{"LongValueCutTo255", kGet, dCut, true, "0", false, false, kCopyAndMove, false}),
    testsupport::NameBy<&PictureCase::name>());

} // namespace
