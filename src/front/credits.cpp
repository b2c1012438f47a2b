#include "front/credits.h"

#include "platform/sjis.h"

namespace kupra2 {

void show_credits(Game& g) {
    static const std::string date_line = sjis("　          　　１９９３－梅雨前　　ばーじょん　０．５");
    static const std::string title_line = sjis("                  　   ＶＯＺＯＺ＿ＷＯＲＬＤⅡ");
    static const std::string handle_line = sjis("                ZENTO 　or　　ZIDAR！！");
    Machine& m = g.machine;
    // A blank screen, then three lines of credits, each after an empty
    // line: the date and version in red, the title in magenta, the
    // author's handles in yellow.
    m.clear_screen();
    m.text.set_text_color(2);
    m.text.print_text("");
    m.text.print_text(date_line);
    m.text.set_text_color(3);
    m.text.print_text("");
    m.text.print_text(title_line);
    m.text.set_text_color(6);
    m.text.print_text("");
    m.text.print_text(handle_line);
    m.text.print_text("");
    m.text.print_text("");
    m.exit_program();
}

}  // namespace kupra2
