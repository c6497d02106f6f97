#pragma once
// The social scenes: the login scene "LoginScene" (two agreement boxes; guest, Facebook and
// Twitter) and the Facebook friends screen "FacebookRequestScene".
namespace content {

void BuildLoginScene();
void BuildFacebookRequestScene();

}  // namespace content
