#include "ui/EULAView.h"

// Plain ASCII with line feeds; the page wraps long lines at a space.
const char* const kTermsOfUseText = R"(TONVIK 3 - TERMS OF USE

Please read these terms before you use Tonvik 3. By choosing "I ACCEPT" at the end of this page you agree to them. If you do not agree, close this page with Escape and do not use the program.

1. WHAT THESE TERMS COVER
These terms cover the Tonvik 3 standalone program, its VST3 and VST2 plug-ins, the factory patches, the built-in instrument data, the fonts and images inside the program and any update you receive for them (together, the Software). Corvane (we, us) grants you the rights below; everything not granted stays with us.

2. YOUR LICENCE
You may install and use the Software on the computers you own or control, for your own music making, teaching, recording and live performance, for profit or not. You may make backup copies. The music, MIDI data and recordings you create with the Software are yours, free of any claim by us.

3. WHAT YOU MAY NOT DO
You may not sell, rent or lend the Software, nor give it to others apart from the computers it is licensed for. You may not remove notices of ownership, nor present the Software or parts of it as your own work. Factory patches may be changed and shared freely inside your own patches.

4. PLUG-INS, MODULES AND FILES OF OTHERS
The Software can load plug-ins, module libraries, sample banks, impulse responses and other files that we did not make. They come under their own terms. We do not check them and are not responsible for what they do. Load only files you trust: a plug-in or module library runs inside the program with your rights.

5. NETWORK USE
The program may ask our web service which factory patches exist for this version and download them into your patches folder. It sends the product name and the version, nothing about you or your music. You can turn this off in the services settings. Note packets and the display link stay on your own computer.

6. LIVE USE
Tonvik 3 listens to your instrument and turns it into notes in real time. Pitch recognition is never perfect: notes can be missed, doubled or late, above all with noisy input, heavy effects or unusual tunings. Always try a setup before you take it on stage, and keep the volume of sound modules at a safe level. Sudden loud notes can harm hearing and speakers.

7. NO WARRANTY
The Software is provided as it is, without any warranty, express or implied, including fitness for a particular purpose, as far as the law allows. We do not promise that it will be free of faults or that it will work with every computer, audio interface, host or plug-in.

8. LIMIT OF LIABILITY
As far as the law allows, we are not liable for lost data, lost recordings, lost income or any indirect damage that comes from using or not being able to use the Software. Where liability cannot be excluded, it is limited to the price you paid for the Software.

9. ENDING THESE TERMS
These terms end if you break them. Then you must stop using the Software and delete it. Sections 7 and 8 stay in force after the end.

10. CHANGES
A new version of the Software may come with new terms; it will show them on its first start, as this page does now. The terms you accepted for a version stay in force for that version.

11. LAW
These terms are governed by the law of the country where you bought the Software, unless the law of your home country gives you more protection.

Thank you for playing Tonvik 3.

Scroll to the end of the page and choose "I ACCEPT" to continue.
)";
