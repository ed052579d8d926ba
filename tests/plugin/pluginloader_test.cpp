/*
 * Checks the order in which PluginCandidates builds plugin paths from the program's folder, the
 * build tree and the install folder. It also checks that LoadPluginSymbol, when nothing loads,
 * throws a PluginError that names each path it tried.
 */
#include "plugin/pluginloader.h"
#include "plugin/pluginpath.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

using namespace varnix;

TEST(PluginCandidates, BesideTheProgramThenBuildTreeThenInstalled)
{
    struct Case {
        std::string exe, build, install;
        std::vector<std::string> paths;
    };
    // A folder equal to the build folder, even with a trailing slash, yields one path. Empty
    // folders yield none, and "/" yields "/p.so".
    const Case cases[] = {
        {"/opt/v/bin", "/src/build/net", "/usr/lib/x86_64-linux-gnu/varnix",
         {"/opt/v/bin/p.so", "/src/build/net/p.so", "/usr/lib/x86_64-linux-gnu/varnix/p.so"}},
        {"/src/build/net/", "/src/build/net", "/usr/lib/varnix", {"/src/build/net/p.so", "/usr/lib/varnix/p.so"}},
        {"", "/b", "", {"/b/p.so"}},
        {"/", "", "", {"/p.so"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PluginCandidates("p.so", c.exe, c.build, c.install), c.paths) << c.exe;
}

TEST(PluginLoader, NamesEveryPlaceTriedAndWhyWhenNoneLoads)
{
    QTemporaryDir dir;
    const std::string notAPlugin = dir.filePath("garbage.so").toStdString();
    std::ofstream(notAPlugin) << "not a shared object";
    const std::string missing = dir.filePath("missing.so").toStdString();
    try {
        LoadPluginSymbol({missing, notAPlugin}, "varnix_nothing", "Módulo não encontrado:");
        FAIL() << "loaded";
    } catch (const PluginError &e) {
        const std::string message = e.what();
        // The caller's heading comes first on its own line, then each path in the order given,
        // followed by a colon and its reason.
        EXPECT_EQ(message.rfind("Módulo não encontrado:\n" + missing + ": ", 0), 0u) << message;
        EXPECT_NE(message.find("\n" + notAPlugin + ": "), std::string::npos) << message;
    }
    // Nothing is kept of a failed search: the next one searches again.
    EXPECT_THROW(LoadPluginSymbol({missing}, "varnix_nothing", "Módulo não encontrado:"), PluginError);
}
