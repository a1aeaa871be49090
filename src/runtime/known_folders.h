#pragma once
// Windows known folders (the user's Desktop, Downloads, roaming AppData …) by their fixed ids.
#include <optional>
#include <string_view>

#include "core/fs.h"

namespace tessaro::runtime {

struct KnownFolder {
    std::string_view name;  // for messages and tests
    std::string_view id;    // the folder id in registry form, braces included
};

inline constexpr KnownFolder kDesktopFolder{"Desktop", "{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}"};
inline constexpr KnownFolder kDownloadsFolder{"Downloads", "{374DE290-123F-4565-9164-39C4925E467B}"};
inline constexpr KnownFolder kPicturesFolder{"Pictures", "{33E28130-4E1E-4676-835A-98395C3BC3BB}"};
inline constexpr KnownFolder kVideosFolder{"Videos", "{18989B1D-99B5-455B-841C-AB7C74E4DDFC}"};
inline constexpr KnownFolder kMusicFolder{"Music", "{4BD8D571-6D19-48D3-BE97-422220080E43}"};
inline constexpr KnownFolder kRecentFolder{"Recent", "{AE50C081-EBD2-438A-8655-8A092E34987A}"};
inline constexpr KnownFolder kNetHoodFolder{"NetHood", "{C5ABBF53-E17F-4121-8900-86626FC2C973}"};
inline constexpr KnownFolder kRoamingAppDataFolder{"RoamingAppData", "{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}"};

// The folder's current path for this user, only when the system reports one and it is an existing
// directory (links followed). Always nothing off Windows.
std::optional<fs::Path> known_folder_path(const KnownFolder& folder);

}  // namespace tessaro::runtime
