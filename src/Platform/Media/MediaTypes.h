// Small vocabulary shared by the writer, assets and readers.
#pragma once

enum class MediaType { Video, Audio };
