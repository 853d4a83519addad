#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "CharacterTestSupport.h"
#include "Runtime/Data/GameRandom.h"

namespace {

using Walls = std::vector<std::pair<std::int32_t, std::int32_t>>;

struct Point {
  std::int32_t x, y;
  bool operator==(const Point&) const = default;
};

std::string Show(const std::vector<Point>& points) {
  std::string text;
  for (const Point& p : points) text += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return text;
}

class CharacterMoveTest : public CharacterTest {
 protected:
  // The drawn positions of `frames` updates, one per update.
  static std::vector<Point> Glide(Game_Character& character, std::size_t frames) {
    std::vector<Point> points;
    for (std::size_t i = 0; i < frames; ++i) {
      character.UpdateMovement();
      points.push_back({character.preciseX, character.preciseY});
    }
    return points;
  }
  // `count` positions from `from` by `step` on each axis per update.
  static std::vector<Point> Line(Point from, Point step, std::size_t count) {
    std::vector<Point> points;
    for (std::size_t i = 1; i <= count; ++i)
      points.push_back({from.x + step.x * static_cast<std::int32_t>(i), from.y + step.y * static_cast<std::int32_t>(i)});
    return points;
  }
  static std::vector<Point> Repeat(Point at, std::size_t count) { return std::vector<Point>(count, at); }
  static std::vector<Point> Join(std::vector<Point> a, const std::vector<Point>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

// The same at every chip size and screen of the table: C = 2T quarter
// pixels to a half-tile cell, T / 2 pixels.
class CharacterMoveSizeTest : public SizedCharacterTest<CharacterMoveTest> {
 protected:
  std::int32_t C() const { return 2 * T(); }
};
INSTANTIATE_TEST_SUITE_P(ChipsAndScreens, CharacterMoveSizeTest, testing::ValuesIn(kCharacterGeometries),
                         CharacterGeometryName);

// One command from rest, then the drawn position per update. Cells are C
// quarter pixels; speed 3 moves 8 quarter pixels a frame, so a step takes
// C / 8 frames (8 with 32-pixel chips).
TEST_P(CharacterMoveSizeTest, StepsAndGlides) {
  struct Case {
    const char* what;
    Walls walls;
    Point start;
    std::function<void(Game_Character&)> command;
    Point cell;
    std::vector<Point> frames;
  };
  const std::int32_t c = C();
  const std::size_t steps = static_cast<std::size_t>(c / 8);
  // Off the straight line x moves at half speed (4 a frame) until y has
  // arrived, and from the frame y arrives at full speed (y is stepped
  // first), up to the cell.
  std::vector<Point> halfSpeed = Line({4 * c, 4 * c}, {4, 8}, steps - 1);
  for (Point at = halfSpeed.back(); at.x < 5 * c;) {
    at = {std::min(at.x + 8, 5 * c), 5 * c};
    halfSpeed.push_back(at);
  }
  const Case cases[] = {
      {"right on open ground", {}, {4, 4}, [](Game_Character& c) { c.MoveRight(true); }, {5, 4},
       Line({4 * c, 4 * c}, {8, 0}, steps)},
      {"down into a wall", {{2, 3}}, {4, 4}, [](Game_Character& c) { c.MoveDown(true); }, {4, 4},
       Repeat({4 * c, 4 * c}, 3)},
      {"left off the map's edge", {}, {0, 4}, [](Game_Character& c) { c.MoveLeft(true); }, {0, 4},
       Repeat({0, 4 * c}, 2)},
      {"right to the last column", {}, {18, 4}, [](Game_Character& c) { c.MoveRight(true); }, {18, 4},
       Repeat({18 * c, 4 * c}, 1)},
      {"diagonal on open ground", {}, {4, 4}, [](Game_Character& c) { c.MoveDownRight(true); }, {5, 5},
       Line({4 * c, 4 * c}, {8, 8}, steps)},
      {"diagonal at a wall corner", {{3, 3}}, {4, 4}, [](Game_Character& c) { c.MoveDownRight(true); }, {4, 4},
       Repeat({4 * c, 4 * c}, 2)},
      {"diagonal slides down along a wall", {{3, 2}}, {4, 4},
       [](Game_Character& c) {
         c.slideOnBlock = true;
         c.MoveDownRight(true);
       },
       {4, 5}, Line({4 * c, 4 * c}, {0, 8}, steps)},
      {"diagonal slides right when the last step was down", {{3, 2}, {2, 3}}, {4, 4},
       [](Game_Character& c) {
         c.slideOnBlock = true;
         c.lastStepDirection = 2;
         c.MoveDownRight(true);
       },
       {4, 4}, Repeat({4 * c, 4 * c}, 1)},
      {"diagonal slides right past a wall below", {{2, 3}}, {4, 4},
       [](Game_Character& c) {
         c.slideOnApproach = true;
         c.MoveDownRight(true);
       },
       {5, 4}, Line({4 * c, 4 * c}, {8, 0}, steps)},
      {"diagonal at half speed across", {}, {4, 4},
       [](Game_Character& c) {
         LiveSystemState().values[129] = 50;
         c.MoveDownRight(true);
       },
       {5, 5}, halfSpeed},
      {"two frames an update", {}, {4, 4},
       [](Game_Character& c) {
         FrameTiming().framesPerUpdate = 2;
         c.MoveUp(true);
       },
       {4, 3}, Line({4 * c, 4 * c}, {0, -16}, steps / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenMap(10, 8, c.walls);
    LiveSystemState().values[129] = 100;
    LiveSystemState().values[130] = 100;
    FrameTiming().framesPerUpdate = 1;
    Game_Character character;
    character.characterId = 1;
    Rest(character, c.start.x, c.start.y);
    c.command(character);
    EXPECT_EQ((Point{character.halfX, character.halfY}), c.cell);
    const std::vector<Point> frames = Glide(character, c.frames.size());
    EXPECT_EQ(Show(frames), Show(c.frames));
    EXPECT_FALSE(character.UpdateMovingFlag());
  }
}

// Who blocks whom: events with a graphic block everyone; the party walks
// through events without one, which still block other events; only a
// figure with a graphic bumps into the leader.
TEST_P(CharacterMoveSizeTest, CharactersInTheWay) {
  struct Case {
    const char* what;
    bool moverIsLeader;
    bool moverGraphic;
    bool blockerIsLeader;
    bool blockerGraphic;
    bool blockerPassThrough;
    std::int32_t blockerX;
    bool blocked;
  };
  const Case cases[] = {
      {"event into a bare event", false, false, false, false, false, 6, true},
      {"event into a bare event two cells on", false, false, false, false, false, 7, false},
      {"leader through a bare event", true, true, false, false, false, 6, false},
      {"leader into an event with a graphic", true, true, false, true, false, 6, true},
      {"leader into a pass-through event", true, true, false, true, true, 6, false},
      {"bare event through the leader", false, false, true, true, false, 6, false},
      {"event with a graphic into the leader", false, true, true, true, false, 6, true},
      {"event with a graphic into a pass-through leader", false, true, true, true, true, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameMap_ResetForTests();
    OpenMap(10, 8);
    Game_Character& leader = GameParty();
    Rest(leader, 16, 12);
    if (c.blockerIsLeader) {
      Rest(leader, c.blockerX, 4);
      leader.passThrough = c.blockerPassThrough;
    } else {
      AddEvent(2, c.blockerX, 4, c.blockerGraphic).passThrough = c.blockerPassThrough;
    }
    Game_Character event;
    event.characterId = 1;
    Game_Character& mover = c.moverIsLeader ? leader : event;
    if (c.moverGraphic) mover.graphicFile = "Hero.png";
    Rest(mover, 4, 4);
    mover.MoveRight(true);
    EXPECT_EQ(mover.halfX, c.blocked ? 4 : 5);
  }
}

// Two presses down toward a figure a tile below the leader. A short figure
// blocks only the half row it stands on, so a leader stepping half tiles
// comes half a tile closer and stops there; a tall figure also blocks the
// half row above it, and a whole-tile step meets the figure's own row.
TEST_P(CharacterMoveSizeTest, StepsDownTowardAFigureATileBelow) {
  struct Case {
    const char* what;
    std::int32_t stepSize;
    bool tallFigure;
    std::int32_t halfY;
  };
  const Case cases[] = {
      {"half tiles, short figure", 1, false, 5},
      {"half tiles, tall figure", 1, true, 4},
      {"whole tiles, short figure", 2, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameMap_ResetForTests();
    OpenMap(10, 8);
    AddEvent(2, 4, 6, true).tall = c.tallFigure;
    Game_Character& leader = GameParty();
    leader.graphicFile = "Hero.png";
    leader.stepSize = c.stepSize;
    Rest(leader, 4, 4);
    leader.MoveDown(true);
    leader.MoveDown(true);
    EXPECT_EQ(leader.halfY, c.halfY);
    EXPECT_EQ(leader.direction, 2);
  }
}

// A tall figure stepping half tiles also needs the half row above; only
// tall figures reach the row above the map.
TEST_P(CharacterMoveSizeTest, TallFigures) {
  struct Case {
    const char* what;
    bool tall;
    std::int32_t stepSize;
    Point start;
    std::int32_t dir;
    Point cell;
  };
  const Case cases[] = {
      {"tall, wall beside the upper half", true, 1, {5, 5}, 6, {5, 5}},
      {"short, wall beside the upper half", false, 1, {5, 5}, 6, {6, 5}},
      {"tall, whole tiles up to row -1", true, 2, {4, 1}, 8, {4, -1}},
      {"short, whole tiles up past row 0", false, 2, {4, 1}, 8, {4, 1}},
      {"tall, half tiles up to row -1", true, 1, {4, 0}, 8, {4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenMap(10, 8, {{3, 2}});
    Game_Character character;
    character.characterId = 1;
    character.tall = c.tall;
    character.stepSize = c.stepSize;
    Rest(character, c.start.x, c.start.y);
    character.MoveInDirection(c.dir, true);
    EXPECT_EQ((Point{character.halfX, character.halfY}), c.cell);
  }
}

TEST_P(CharacterMoveSizeTest, JumpsLandPastEventsAndArc) {
  OpenMap(10, 8);
  AddEvent(2, 6, 4, true);
  Game_Character character;
  character.characterId = 1;
  Rest(character, 4, 4);

  // Onto the event: refused, but the figure turns.
  character.direction = 2;
  character.Jump(2, 0);
  EXPECT_EQ(character.halfX, 4);
  EXPECT_EQ(character.direction, 6);
  EXPECT_EQ(character.jumpRemaining, 0);

  // Over it: length 4 gives 8 frames up and 8 down, C / 4 quarter pixels a
  // frame (16 with 32-pixel chips).
  character.Jump(4, 0);
  EXPECT_EQ(character.halfX, 8);
  EXPECT_EQ(character.jumpHalf, 8);
  EXPECT_EQ(character.jumpRemaining, 16);
  std::vector<std::int32_t> arc;
  std::vector<Point> frames;
  for (int i = 0; i < 16; ++i) {
    character.UpdateMovement();
    frames.push_back({character.preciseX, character.preciseY});
    arc.push_back(character.GetScreenY(false) - character.GetBaseScreenY());
  }
  EXPECT_EQ(Show(frames), Show(Line({4 * C(), 4 * C()}, {C() / 4, 0}, 16)));
  // (|left - 8|^2 - 64) * 3 / (160 / T), highest at half time: with
  // 32-pixel chips -9, -16, -23, -28, -33, -36, -37, -38, -37 and back.
  std::vector<std::int32_t> expectedArc;
  for (std::int32_t left = 15; left >= 0; --left) expectedArc.push_back(((left - 8) * (left - 8) - 64) * 3 / (160 / T()));
  EXPECT_EQ(arc, expectedArc);

  // In place: (15 - speed) / 2 frames up and as many down.
  character.moveSpeed = 5;
  character.Jump(0, 0);
  EXPECT_EQ(character.jumpRemaining, 10);
  EXPECT_EQ(character.halfX, 8);
}

// A jump of 2e9 half cells each way (arguments from variables, on a
// looping map) is longer than the 32-bit range: the length is clamped, and
// the frames up and down with it, so the jump still runs and lands.
TEST_F(CharacterMoveTest, JumpsBeyondTheIntegerRangeAreClamped) {
  Game_Map& map = OpenMap(10, 8);
  map.loopX = map.loopY = true;
  Game_Character character;
  character.characterId = 1;
  character.passThrough = true;
  character.moveSpeed = 5;
  Rest(character, 4, 4);
  character.stepSize = 2;
  character.Jump(1'000'000'000, -1'000'000'000);
  EXPECT_EQ(character.jumpHalf, INT32_MAX / 2);
  EXPECT_EQ(character.jumpRemaining, INT32_MAX / 2 * 2);
  // The landing cell lies past the quarter-pixel range: it rests at its end.
  EXPECT_EQ(character.RestX(), INT32_MAX);
  EXPECT_EQ(character.RestY(), INT32_MIN);
  character.UpdateMovement();
  EXPECT_EQ(character.jumpRemaining, INT32_MAX / 2 * 2 - 1);
  (void)character.GetScreenY(false);
}

// Pixel moves by whole pixels: h = T / 2 to a half-tile cell (16 with
// 32-pixel chips).
TEST_P(CharacterMoveSizeTest, PixelMoves) {
  struct Case {
    const char* what;
    Walls walls;
    Point start;
    std::int32_t startSubX, startSubY;
    std::vector<Point> moves;
    Point cell;
    Point offset;
    Point delta;  // pixels actually moved
  };
  const std::int32_t h = T() / 2;
  const Case cases[] = {
      {"within the cell", {}, {4, 4}, 0, 0, {{h - 6, 0}}, {4, 4}, {h - 6, 0}, {h - 6, 0}},
      {"across a cell in two moves", {}, {4, 4}, 0, 0, {{h / 2 + 2, 0}, {h / 2 + 2, 0}}, {5, 4}, {4, 0}, {h + 4, 0}},
      {"a whole cell", {}, {4, 4}, 0, 0, {{h, h}}, {5, 5}, {0, 0}, {h, h}},
      {"two cells and a bit", {}, {4, 4}, 0, 0, {{2 * h + 3, 0}}, {6, 4}, {3, 0}, {2 * h + 3, 0}},
      {"back across a cell", {}, {4, 4}, 4, 0, {{-6, 0}}, {3, 4}, {h - 2, 0}, {-6, 0}},
      {"up across a cell", {}, {4, 4}, 0, 2, {{0, -5}}, {4, 3}, {0, h - 3}, {0, -5}},
      {"right into a wall settles back", {{3, 2}}, {4, 4}, h - 6, 0, {{4, 0}}, {4, 4}, {0, 0}, {6 - h, 0}},
      {"left at the edge stops at the cell's base", {}, {0, 4}, 3, 0, {{-8, 0}}, {0, 4}, {0, 0}, {-3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenMap(10, 8, c.walls);
    Game_Character character;
    character.characterId = 1;
    character.subOffsetX = c.startSubX;
    character.subOffsetY = c.startSubY;
    Rest(character, c.start.x, c.start.y);
    for (const Point& move : c.moves) character.MovePrecise(move.x, move.y);
    EXPECT_EQ((Point{character.halfX, character.halfY}), c.cell);
    EXPECT_EQ((Point{character.subOffsetX, character.subOffsetY}), c.offset);
    EXPECT_EQ((Point{character.pixelDeltaX, character.pixelDeltaY}), c.delta);
    // The figure is drawn where it rests: the move is shown at once.
    EXPECT_FALSE(character.UpdateMovingFlag());
    EXPECT_EQ(character.preciseActive, 1);
    EXPECT_EQ(character.stepSize, 1);
  }
}

// The view follows the leader's pixel moves past the screen's centre line
// ((screen - T) / 2 pixels from the view's edge), within the map.
TEST_P(CharacterMoveSizeTest, ViewFollowsTheLeadersPixelMoves) {
  struct Case {
    const char* what;
    bool vertical;
    std::int32_t cell;  // on the moving axis
    bool atMapEnd;
    std::int32_t viewHold;
    std::int32_t scrolled;  // quarter pixels
  };
  const Case cases[] = {
      {"left of the centre", false, 1, false, 0, 0},
      {"right of the centre", false, -1, false, 0, 32},
      {"held", false, -1, false, 1, 0},
      {"at the map's right end", false, -1, true, 0, 0},
      {"above the centre", true, 1, false, 0, 0},
      {"below the centre", true, -1, false, 0, 32},
      {"at the map's bottom end", true, -1, true, 0, 0},
  };
  // A map wider and taller than every screen of the table.
  constexpr std::int32_t kWidth = 80;
  constexpr std::int32_t kHeight = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game_Map& map = OpenMap(kWidth, kHeight);
    const std::int32_t screen = c.vertical ? ScreenHeight() : ScreenWidth();
    const std::int32_t last = ((c.vertical ? kHeight : kWidth) * T() - screen) * 4;
    std::int32_t& scroll = c.vertical ? map.scrollY : map.scrollX;
    scroll = c.atMapEnd ? last : 0;
    // Past the centre line: the first cell whose left or top edge lies
    // beyond it, in view of the scroll.
    const std::int32_t centreCell = (screen - T()) / T() + 1 + scroll / 4 / (T() / 2);
    LiveSystemState().viewHold = c.viewHold;
    Game_Character& leader = GameParty();
    const std::int32_t cell = c.cell >= 0 ? c.cell : centreCell;
    Rest(leader, c.vertical ? 4 : cell, c.vertical ? cell : 4);
    leader.MovePrecise(c.vertical ? 0 : 8, c.vertical ? 8 : 0);
    EXPECT_EQ(scroll, (c.atMapEnd ? last : 0) + c.scrolled);
  }
}

// A step past the centre line carries the view along by the whole cell.
TEST_P(CharacterMoveSizeTest, ViewFollowsTheLeadersSteps) {
  Game_Map& map = OpenMap(80, 60);
  Game_Player& leader = GameParty();
  LiveSystemState().values[129] = 100;
  LiveSystemState().values[130] = 100;
  Rest(leader, (ScreenWidth() - T()) / T() + 1, (ScreenHeight() - T()) / T() + 1);
  leader.MoveDownRight(true);
  for (std::int32_t frame = 0; frame < C() / 8; ++frame) leader.Update(0, 1);
  EXPECT_FALSE(leader.UpdateMovingFlag());
  EXPECT_EQ(map.scrollX, C());
  EXPECT_EQ(map.scrollY, C());
}

TEST_F(CharacterMoveTest, ApproachAndFlee) {
  struct Case {
    const char* what;
    std::uint8_t directions;
    std::int16_t dataVersion;
    std::uint32_t seed;
    Walls walls;
    Point leader;
    std::function<void(Game_Character&)> command;
    Point cell;
  };
  const auto toward = [](Game_Character& c) { c.MoveTowardPlayer(); };
  const auto away = [](Game_Character& c) { c.MoveAwayFromPlayer(); };
  const Case cases[] = {
      {"eight ways: diagonal toward", 8, 300, 1, {}, {8, 8}, toward, {5, 5}},
      {"eight ways: straight toward", 8, 300, 1, {}, {4, 9}, toward, {4, 5}},
      {"four ways: the longer axis", 4, 300, 1, {}, {5, 8}, toward, {4, 5}},
      // An odd draw (16807 from 1) lengthens y; an even one (33614) x.
      {"four ways: a tie, odd draw", 4, 300, 1, {}, {6, 6}, toward, {4, 5}},
      {"four ways: a tie, even draw", 4, 300, 2, {}, {6, 6}, toward, {5, 4}},
      {"four ways: the other axis when blocked", 4, 300, 1, {{2, 3}}, {6, 10}, toward, {5, 4}},
      {"other settings: nothing", 6, 300, 1, {}, {8, 8}, toward, {4, 4}},
      {"eight ways: diagonal away", 8, 300, 1, {}, {8, 8}, away, {3, 3}},
      {"eight ways: the longer axis away", 8, 300, 1, {}, {5, 10}, away, {4, 3}},
      {"eight ways, old data: one axis away", 8, 219, 1, {}, {8, 6}, away, {3, 4}},
      {"toward a tile", 8, 300, 1, {}, {0, 0}, [](Game_Character& c) { c.MoveTowardTarget(false, 1, 2); }, {3, 4}},
      // Tiles whose double leaves the int range still lie on their side.
      {"toward a tile far right", 4, 300, 1, {}, {0, 0},
       [](Game_Character& c) { c.MoveTowardTarget(false, 1'500'000'000, 2); }, {5, 4}},
      {"toward a tile far left", 4, 300, 1, {}, {0, 0},
       [](Game_Character& c) { c.MoveTowardTarget(false, -1'500'000'000, 2); }, {3, 4}},
      {"toward a tile far right and up", 8, 300, 1, {}, {0, 0},
       [](Game_Character& c) { c.MoveTowardTarget(false, 1'073'741'824, -1'073'741'825); }, {5, 3}},
      {"toward the leader by id", 8, 300, 1, {}, {4, 0}, [](Game_Character& c) { c.MoveTowardTarget(true, -2, 0); },
       {4, 3}},
      {"toward an unknown id", 8, 300, 1, {}, {4, 0}, [](Game_Character& c) { c.MoveTowardTarget(true, 9, 0); },
       {4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameMap_ResetForTests();
    OpenMap(10, 8, c.walls);
    AddEvent(5, 18, 14, false);  // the map has an event to name
    SetByte(2, c.directions);
    GameBasicSettings().int16s[15] = c.dataVersion;
    GameRandom(kGameRandomSet, c.seed);
    Rest(GameParty(), c.leader.x, c.leader.y);
    Game_Character character;
    character.characterId = 1;
    Rest(character, 4, 4);
    c.command(character);
    EXPECT_EQ((Point{character.halfX, character.halfY}), c.cell);
  }
}

// The nearer way round a looping map wins.
TEST_F(CharacterMoveTest, ApproachTakesTheWayRoundALoopingMap) {
  Game_Map& map = OpenMap(10, 8);
  map.loopX = true;
  Rest(GameParty(), 18, 4);
  Game_Character character;
  character.characterId = 1;
  Rest(character, 1, 4);
  character.MoveTowardPlayer();
  EXPECT_EQ(character.halfX, 0);
  // Stepping off the left edge leaves the cell outside the map; the
  // figure's owner brings it back in.
  character.MoveTowardPlayer();
  EXPECT_EQ(character.halfX, -1);
}

TEST_F(CharacterMoveTest, Turns) {
  const std::int16_t from[8] = {1, 2, 3, 4, 6, 7, 8, 9};
  const std::int16_t right8[8] = {4, 1, 2, 7, 3, 8, 9, 6};
  const std::int16_t left8[8] = {2, 3, 6, 1, 9, 4, 7, 8};
  const std::int16_t right4[8] = {1, 4, 3, 8, 2, 7, 6, 9};
  const std::int16_t left4[8] = {1, 6, 3, 2, 8, 7, 4, 9};
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(from[i]);
    Game_Character c;
    for (bool eight : {true, false}) {
      c.eightDirectionChips = eight;
      c.direction = from[i];
      c.TurnRight();
      EXPECT_EQ(c.direction, eight ? right8[i] : right4[i]);
      c.direction = from[i];
      c.TurnLeft();
      EXPECT_EQ(c.direction, eight ? left8[i] : left4[i]);
    }
    c.directionFix = true;
    c.direction = from[i];
    c.TurnRight();
    EXPECT_EQ(c.direction, from[i]);
  }
}

TEST_P(CharacterMoveSizeTest, Facing) {
  struct Case {
    const char* what;
    bool eight;
    std::int16_t before;
    Point leader;
    std::int32_t leaderSubX;
    std::function<void(Game_Character&)> command;
    std::int16_t after;
  };
  const auto toward = [](Game_Character& c) { c.FaceTowardPlayer(); };
  const auto away = [](Game_Character& c) { c.FaceAwayFromPlayer(); };
  const Case cases[] = {
      {"toward, down-right", true, 2, {8, 8}, 0, toward, 3},
      {"toward, down-right, four facings", false, 2, {8, 8}, 0, toward, 2},
      {"toward, down-right, four facings facing left", false, 4, {8, 8}, 0, toward, 6},
      {"toward, far right and a little down", true, 2, {13, 5}, 0, toward, 6},
      {"toward, straight up", true, 2, {4, 1}, 0, toward, 8},
      // The leader's offset counts as the next cell from T / 4 pixels on.
      {"toward, up with the leader's offset", true, 2, {4, 2}, T() / 4, toward, 9},
      {"toward, up with the leader's offset below a quarter", true, 2, {4, 2}, T() / 4 - 1, toward, 8},
      {"toward, same cell", true, 4, {4, 4}, 0, toward, 4},
      {"away, down-right", true, 2, {8, 8}, 0, away, 7},
      {"away, down-right, four facings facing right", false, 6, {8, 8}, 0, away, 4},
      {"away, below", true, 6, {4, 9}, 0, away, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameMap_ResetForTests();
    OpenMap(10, 8);
    Game_Character& leader = GameParty();
    Rest(leader, c.leader.x, c.leader.y);
    leader.subOffsetX = c.leaderSubX;
    Game_Character character;
    character.eightDirectionChips = c.eight;
    character.direction = c.before;
    Rest(character, 4, 4);
    c.command(character);
    EXPECT_EQ(character.direction, c.after);
  }

  struct Vector {
    std::int32_t dx, dy;
    std::int16_t direction;
  };
  const Vector vectors[] = {{0, -5, 8}, {3, -3, 9},  {4, 0, 6},  {2, 2, 3},  {0, 1, 2}, {-2, 2, 1},
                            {-1, 0, 4}, {-3, -3, 7}, {1, -3, 8}, {1, -2, 9}, {0, 0, 8}};
  for (const Vector& v : vectors) {
    SCOPED_TRACE(std::to_string(v.dx) + "," + std::to_string(v.dy));
    Game_Character character;
    character.FaceVector(v.dx, v.dy);
    EXPECT_EQ(character.direction, v.direction);
  }
}

TEST_F(CharacterMoveTest, RandomMovesFollowTheDraw) {
  // Draws from seeds 1..4: 16807, 33614, 50421, 67228; mod 8: 7, 6, 5, 4;
  // mod 4: 3, 2, 1, 0.
  const std::int32_t ways8[4][2] = {{5, 3}, {3, 3}, {5, 5}, {3, 5}};
  const std::int32_t ways4[4][2] = {{4, 3}, {5, 4}, {3, 4}, {4, 5}};
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    for (std::uint8_t ways : {8, 4}) {
      SCOPED_TRACE(std::to_string(seed) + " of " + std::to_string(ways));
      OpenMap(10, 8);
      SetByte(2, ways);
      GameRandom(kGameRandomSet, seed);
      Game_Character character;
      character.characterId = 1;
      character.direction = 2;
      character.directionFix = true;
      Rest(character, 4, 4);
      character.MoveRandom();
      const auto& expected = ways == 8 ? ways8[seed - 1] : ways4[seed - 1];
      EXPECT_EQ((Point{character.halfX, character.halfY}), (Point{expected[0], expected[1]}));
    }
  }
}

// Animation while standing: the pattern cycle of three- and five-pattern
// chips, and the thresholds that five-pattern chips shorten once.
TEST_F(CharacterMoveTest, AnimationCycles) {
  struct Case {
    std::uint8_t patterns;
    std::int32_t threshold;
    std::vector<std::int16_t> cycle;
  };
  const Case cases[] = {
      {3, 10, {2, 1, 0, 1, 2, 1, 0, 1}},
      {5, 5, {3, 4, 3, 2, 1, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patterns);
    Character_ResetForTests();
    OpenMap(10, 8);
    SetByte(7, c.patterns);
    Game_Character character;
    character.walkAnimation = true;
    character.walkInPlace = 1;
    Rest(character, 4, 4);
    std::vector<std::int16_t> cycle;
    for (int update = 0; update < 200 && cycle.size() < c.cycle.size(); ++update) {
      const std::int16_t before = character.pattern;
      character.UpdateMovement();
      if (character.pattern != before) cycle.push_back(character.pattern);
      if (update == 0) {
        EXPECT_EQ(AnimationThreshold(2), c.threshold);
      }
    }
    EXPECT_EQ(cycle, c.cycle);
  }
  EXPECT_EQ(AnimationThreshold(5), 40);
  EXPECT_EQ(AnimationThreshold(6), 63);

  // Idle without walking in place: back to the stand pattern.
  Game_Character idle;
  idle.pattern = 0;
  idle.idleFrames = 5;
  for (int i = 0; i < 20; ++i) idle.UpdateMovement();
  EXPECT_EQ(idle.pattern, idle.standPattern);
}

// Effects step once per update: flash, pulse, shake and the opacity tween.
TEST_F(CharacterMoveTest, EffectsStepPerUpdate) {
  OpenMap(10, 8);
  Game_Character character;
  Rest(character, 4, 4);
  character.flashRemaining = 2;
  character.pulsePeriod = 2;
  character.pulseMode = 1;
  character.opacityRemaining = 1;
  character.shakeAmplitudeX = 4;
  character.shakeAmplitudeY = -2;
  character.shakeHalfPeriod = 2;
  character.shakeCount = 2;
  character.shakeTimer = 4;
  std::vector<Point> shake;
  std::vector<std::int32_t> pulse;
  for (int i = 0; i < 9; ++i) {
    character.UpdateMovement();
    shake.push_back({character.shakeOffsetX, character.shakeOffsetY});
    pulse.push_back(character.pulseCounter);
  }
  // Count 2 shakes to the negative side and back, then count 1 positive.
  EXPECT_EQ(Show(shake), Show({{0, 0}, {-2, 1}, {-4, 2}, {-2, 1}, {0, 0}, {2, -1}, {4, -2}, {2, -1}, {0, 0}}));
  EXPECT_EQ(pulse, (std::vector<std::int32_t>{1, 0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(character.flashRemaining, 0);
  EXPECT_EQ(character.opacityRemaining, 0);
  EXPECT_EQ(character.shakeCount, 0);

  // An endless shake keeps its count above the limit.
  character.shakeCount = 100000;
  character.shakeTimer = 1;
  for (int i = 0; i < 40; ++i) character.UpdateMovement();
  EXPECT_GE(character.shakeCount, 100000);

  // A pulse's cycle (twice the period when it swings both ways) is held to
  // the int range, and a counter from a save at the range's end steps on
  // to the start of the cycle.
  struct PulseCase {
    std::int32_t mode, period, counter;
    std::vector<std::int32_t> next;
  };
  const std::int32_t end = std::numeric_limits<std::int32_t>::max();
  const PulseCase pulses[] = {{0, end / 2 + 1, end - 1, {0, 1}},
                              {0, 1395486568, 5, {6, 7}},
                              {1, end, end - 1, {0, 1}},
                              {1, 100, end, {48, 49}}};
  for (const PulseCase& c : pulses) {
    character.pulseMode = c.mode;
    character.pulsePeriod = c.period;
    character.pulseCounter = c.counter;
    std::vector<std::int32_t> next;
    for (std::size_t i = 0; i < c.next.size(); ++i) {
      character.UpdateMovement();
      next.push_back(character.pulseCounter);
    }
    EXPECT_EQ(next, c.next) << c.mode << " " << c.period << " " << c.counter;
  }

  // A shake from a save: a half period past half the int range restarts
  // its timer at the end of the range, an endless count at the end of the
  // range stays there, and the lowest amplitude turned is the highest.
  character.shakeAmplitudeX = 4;
  character.shakeHalfPeriod = 1395486568;
  character.shakeCount = 3;
  character.shakeTimer = 1;
  character.UpdateMovement();
  EXPECT_EQ(character.shakeTimer, end);
  EXPECT_EQ(character.shakeCount, 2);
  character.shakeCount = end - 1;
  character.shakeTimer = 1;
  character.UpdateMovement();
  EXPECT_EQ(character.shakeCount, end);
  character.shakeAmplitudeX = std::numeric_limits<std::int32_t>::min();
  character.shakeHalfPeriod = 2;
  character.shakeCount = 2;
  character.shakeTimer = 2;
  character.UpdateMovement();
  EXPECT_EQ(character.shakeOffsetX, end);
}

TEST_F(CharacterMoveTest, CellsFreeOfEventsAndWalkingOnto) {
  OpenMap(10, 8, {{5, 5}});
  AddEvent(2, 4, 4, true);
  AddEvent(3, 8, 4, false);
  AddEvent(4, 12, 4, true).passThrough = true;
  struct Case {
    Point cell;
    bool free;
  };
  const Case cases[] = {{{4, 4}, false}, {{5, 4}, false}, {{6, 4}, true}, {{3, 4}, true},
                        {{4, 5}, true},  {{8, 4}, true},  {{12, 4}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Show({c.cell}));
    EXPECT_EQ(IsCellFreeOfEvents(c.cell.x, c.cell.y), c.free);
  }
  const std::vector<Game_Event>& events = CurrentMap().events;
  EXPECT_FALSE(events[0].CanBeWalkedOnto());  // has a graphic
  EXPECT_TRUE(events[1].CanBeWalkedOnto());
  EXPECT_TRUE(events[2].CanBeWalkedOnto());  // passes through
  Game_Event onWall;
  Rest(onWall, 10, 9);
  EXPECT_FALSE(onWall.CanBeWalkedOnto());
}

}  // namespace
