// A .NET host of corvel: seals a text, opens it again and prints the round
// trip. Build it with Corvel.cs, ship corvel.dll (or libcorvel.so) beside it:
//   mcs -out:example.exe bindings/dotnet/Corvel.cs bindings/dotnet/example/Example.cs
//   LD_LIBRARY_PATH=/opt/corvel/lib mono example.exe "attack at dawn"
// (a .NET project adds Corvel.cs and this file, and copies corvel.dll to
// its output directory). Exit status 0 when the text comes back.
using System;

static class Example {
    static int Main(string[] args) {
        string text = args.Length > 0 ? args[0] : "attack at dawn";
        try {
            string sealedText = Corvel.Sealer.Seal(text);
            string opened = Corvel.Sealer.Open(sealedText);
            Console.WriteLine("text:   " + text);
            Console.WriteLine("sealed: " + sealedText);
            Console.WriteLine("opened: " + (opened ?? "(does not open)"));
            return opened == text ? 0 : 1;
        } catch (Exception e) {  // the library not found included: its message says so
            Console.Error.WriteLine("example: " + e.Message);
            return 3;
        }
    }
}
