// corvel for .NET: seal and open texts through the library's three C exports.
//
//   string sealed = Corvel.Sealer.Seal("attack at dawn");
//   string text = Corvel.Sealer.Open(sealed, 14);   // null: it does not open
//
// Add this file to a project and ship the native library beside it:
// corvel.dll on Windows (64-bit), libcorvel.so.1 on Linux. The library is
// imported by the name "corvel", which the runtime maps to corvel.dll on
// Windows and libcorvel.so on Linux; on .NET Core 3.0 and later a resolver
// also tries libcorvel.so.1, and the path in the environment variable
// CORVEL_LIBRARY first when it is set. It compiles as C# 7 (Mono's mcs too).
//
// Results and errors
//  - Seal returns the sealed text (ASCII).
//  - Open returns the text, or null when the sealed text does not open (a
//    changed text, a wrong length, a text of another key, IV or additional
//    data). Texts travel as UTF-8 both ways: the length is the number of
//    UTF-8 bytes of the text.
//  - CorvelException is thrown when the library fails a call (it returned
//    null); its message holds the message the library logged in
//    "AgentLog.log" in the current directory, when it logged one.
//  - ArgumentException is thrown before the library is called for what the
//    C interface cannot carry: a text holding '\0', an empty text, a negative
//    length; DllNotFoundException when the library is not found.
//
// The lock: the library keeps its last result in one process-wide slot, so
// each call and the FreeDLL() that ends it must not overlap another call.
// Every call of this class holds one lock (a static object of this class)
// from the call until FreeDLL(), which it calls on every path after copying
// the result out. Native code in the same process that calls the library
// directly must be kept from calling at the same time by the application.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace Corvel {

/// <summary>The library failed a call: it returned null.</summary>
public sealed class CorvelException : Exception {
    public CorvelException(string message) : base(message) {}
}

public static class Sealer {
    const string Library = "corvel";
    const string LogName = "AgentLog.log";
    const int TagSize = 16;

    static readonly object CallLock = new object();
    static readonly UTF8Encoding StrictUtf8 = new UTF8Encoding(false, true);

    [DllImport(Library, EntryPoint = "zr_encrypt", CallingConvention = CallingConvention.Cdecl)]
    static extern IntPtr zr_encrypt(byte[] text);

    [DllImport(Library, EntryPoint = "zr_decrypt", CallingConvention = CallingConvention.Cdecl)]
    static extern IntPtr zr_decrypt(byte[] sealedText, int length);

    [DllImport(Library, EntryPoint = "FreeDLL", CallingConvention = CallingConvention.Cdecl)]
    static extern void FreeDLL();

#if NETCOREAPP3_0_OR_GREATER
    static Sealer() {
        NativeLibrary.SetDllImportResolver(typeof(Sealer).Assembly, Resolve);
    }

    // Resolve loads CORVEL_LIBRARY when it is set, else the runtime's own
    // choice for "corvel", else (on Linux) the versioned libcorvel.so.1.
    static IntPtr Resolve(string name, System.Reflection.Assembly assembly,
                          DllImportSearchPath? searchPath) {
        if (name != Library) {
            return IntPtr.Zero;
        }
        string path = Environment.GetEnvironmentVariable("CORVEL_LIBRARY");
        if (!string.IsNullOrEmpty(path)) {
            return NativeLibrary.Load(path);
        }
        IntPtr handle;
        if (NativeLibrary.TryLoad(name, assembly, searchPath, out handle)) {
            return handle;
        }
        if (!RuntimeInformation.IsOSPlatform(OSPlatform.Windows) &&
            NativeLibrary.TryLoad("libcorvel.so.1", assembly, searchPath, out handle)) {
            return handle;
        }
        return IntPtr.Zero;
    }
#endif

    /// <summary>Seals text (1 to 2^29 - 1 UTF-8 bytes, no '\0').</summary>
    public static string Seal(string text) {
        byte[] input = CText(text, "the text to seal");
        if (input.Length == 1) {
            throw new ArgumentException("corvel: the text to seal is empty", "text");
        }
        lock (CallLock) {
            long logBefore = LogSize();
            try {
                IntPtr result = zr_encrypt(input);
                if (result == IntPtr.Zero) {
                    throw Failure("sealing", logBefore);
                }
                return Encoding.ASCII.GetString(CopyOut(result, TextLength(result)));
            } finally {
                FreeDLL();
            }
        }
    }

    /// <summary>Opens a sealed text whose text is length UTF-8 bytes long;
    /// null when it does not open.</summary>
    public static string Open(string sealedText, int length) {
        byte[] input = CText(sealedText, "the sealed text");
        if (length < 0) {
            throw new ArgumentException("corvel: a length is 0 or more", "length");
        }
        byte[] text;
        lock (CallLock) {
            long logBefore = LogSize();
            try {
                IntPtr result = zr_decrypt(input, length);
                if (result == IntPtr.Zero) {
                    throw Failure("opening", logBefore);
                }
                // An opened text fills length bytes; one that does not open
                // starts with a NUL (no text sealed is empty).
                if (length == 0 || Marshal.ReadByte(result) == 0) {
                    return null;
                }
                text = CopyOut(result, length);
            } finally {
                FreeDLL();
            }
        }
        return StrictUtf8.GetString(text);
    }

    /// <summary>Open with the length every sealed text implies: the size of
    /// its Base64-decoded form less the 16-byte tag.</summary>
    public static string Open(string sealedText) {
        if (sealedText == null) {
            throw new ArgumentNullException("sealedText");
        }
        return Open(sealedText, Math.Max(0, DecodedSize(sealedText) - TagSize));
    }

    /// <summary>The size of what the library's decoder makes of a sealed
    /// text: it reads up to the first character outside the Base64
    /// alphabet ('=' included).</summary>
    public static int DecodedSize(string sealedText) {
        int n = 0;
        while (n < sealedText.Length && IsBase64(sealedText[n])) {
            ++n;
        }
        int[] tail = {0, 0, 1, 2};
        return n / 4 * 3 + tail[n % 4];
    }

    static bool IsBase64(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '/';
    }

    // CText is the UTF-8 form of text with a closing NUL, refusing a NUL
    // inside, which the C interface would cut the text at.
    static byte[] CText(string text, string what) {
        if (text == null) {
            throw new ArgumentNullException(what);
        }
        if (text.IndexOf('\0') >= 0) {
            throw new ArgumentException("corvel: " + what +
                                        " holds a NUL character, which the C interface cannot pass");
        }
        byte[] utf8 = StrictUtf8.GetBytes(text);
        byte[] terminated = new byte[utf8.Length + 1];
        Buffer.BlockCopy(utf8, 0, terminated, 0, utf8.Length);
        return terminated;
    }

    static int TextLength(IntPtr text) {
        int n = 0;
        while (Marshal.ReadByte(text, n) != 0) {
            ++n;
        }
        return n;
    }

    static byte[] CopyOut(IntPtr result, int size) {
        byte[] copy = new byte[size];
        Marshal.Copy(result, copy, 0, size);
        return copy;
    }

    // LogSize is the log's size before a call: 0 when there is none, -1 when
    // it cannot be read (then it is not read after the call either).
    static long LogSize() {
        try {
            FileInfo info = new FileInfo(LogName);
            if (!info.Exists) {
                return Directory.Exists(LogName) ? -1 : 0;
            }
            return info.Length;
        } catch (Exception) {
            return -1;
        }
    }

    // LoggedMessage is the message of the last line appended to the log
    // since it had size before, without its time stamp; "" when none was.
    static string LoggedMessage(long before) {
        long after = before < 0 ? -1 : LogSize();
        if (after <= before) {
            return "";
        }
        try {
            long start = after - before > 4096 ? after - 4096 : before;
            byte[] tail = new byte[after - start];
            int got = 0;
            using (FileStream file = new FileStream(LogName, FileMode.Open, FileAccess.Read,
                                                    FileShare.ReadWrite)) {
                file.Seek(start, SeekOrigin.Begin);
                int n;
                while (got < tail.Length && (n = file.Read(tail, got, tail.Length - got)) > 0) {
                    got += n;
                }
            }
            string text = Encoding.UTF8.GetString(tail, 0, got).TrimEnd('\r', '\n');
            string line = text.Substring(text.LastIndexOf('\n') + 1);
            int separator = line.IndexOf("] - ", StringComparison.Ordinal);
            return separator < 0 ? line : line.Substring(separator + 4);
        } catch (IOException) {
            return "";
        }
    }

    static CorvelException Failure(string what, long logBefore) {
        string message = LoggedMessage(logBefore);
        if (message.Length == 0) {
            return new CorvelException("corvel: " + what + " failed; see " + LogName);
        }
        return new CorvelException("corvel: " + what + " failed: " + message + " (logged in " +
                                   LogName + ")");
    }
}

}  // namespace Corvel
