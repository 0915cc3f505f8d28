// kestrel modules --json: the catalogue as JSON, with each module's title
// and area.
#pragma once

namespace tool {

int cmd_modules_json();

}  // namespace tool
