#include "cli.h"

#include <utility>

void on_parsed(CLI::App* command, Chosen& chosen, Action action) {
    command->callback([&chosen, action = std::move(action)] { chosen.run = action; });
}

CLI::Option* add_number(CLI::App* app, const std::string& name, unsigned long& out, unsigned long low,
                        unsigned long high, const std::string& problem, const std::string& help) {
    CLI::Option* o = app->add_option_function<std::string>(
        name,
        [&out, low, high, problem](const std::string& text) {
            std::optional<unsigned long> v = parse_number(text, high);
            if (!v || *v < low) throw ArgumentError(problem);
            out = *v;
        },
        help);
    o->type_name("N");
    return o;
}

CLI::Option* add_number_option(CLI::App* app, const std::string& name, unsigned long& out, unsigned long low,
                               unsigned long high, const std::string& problem, const std::string& help) {
    // a value that is missing arrives as "" and is refused like a bad one
    return add_number(app, name, out, low, high, problem, help)->expected(0, 1);
}

CLI::Option* add_hex(CLI::App* app, const std::string& name, Bytes& out, HexCheck check, const std::string& help) {
    CLI::Option* o = app->add_option_function<std::string>(
        name,
        [&out, check](const std::string& text) {
            std::optional<Bytes> bytes = parse_hex(text);
            const std::string problem = check(bytes, text);
            if (!problem.empty()) throw ArgumentError(problem);
            if (!bytes) throw ArgumentError("not hex: " + text);
            out = *bytes;
        },
        help);
    o->type_name("HEX");
    return o;
}

CLI::Option* add_text_option(CLI::App* app, const std::string& name, std::string& out, const std::string& problem,
                             const std::string& help) {
    CLI::Option* o = app->add_option_function<std::string>(
                            name,
                            [&out, problem](const std::string& text) {
                                if (text.empty()) throw ArgumentError(problem);
                                out = text;
                            },
                            help)
                         ->expected(0, 1);
    return o;
}

void refuse_words(CLI::App* app, const std::string& name, const std::string& problem) {
    app->add_option_function<std::vector<std::string>>(
           name, [problem](const std::vector<std::string>&) { throw ArgumentError(problem); }, "")
        ->group("");  // hidden: it is there only to refuse
}
